// make-folder DIR N [options]: fills the new or empty folder DIR with N
// picture files of a chosen mix, for the benchmarks. The same arguments
// always give the same folder (names, kinds and bytes), whatever the number
// of threads.
//
// Kinds (percent of N, the rest is correctly labelled GIF and JFIF, half each):
//   --mislabelled P   GIF bytes under .jpg/.jpeg, JFIF bytes under .gif
//   --unknown P       neither signature (a PNG header): reported as "???"
//                     by the classic run (the extended check knows PNG)
//   --other P         another type under .jpg/.jpeg/.gif: PNG, WebP, HEIC,
//                     AVIF, TIFF, BMP and JPEG XL in turn, each with a header
//                     as its own files begin; for the extended check these
//                     are mislabelled, for the classic run "???"
//   --empty P         zero bytes: deleted by a run
// Folders:
//   --folders F       the files go into F subfolders of DIR (ordner0000 to
//                     ordner0999 for F = 1000), the file with index i into
//                     folder i % F, so each holds N / F of them
// Names (percent of N, the rest are valid 8.3 names such as p0000042.jpg):
//   --spaces P        "foto 0000042.jpg"
//   --long P          "urlaub-am-meer-0000042.jpg"
//   --long-spaces P   "urlaub am meer 0000042.jpg": long and with spaces, as
//                     names are that are given by hand
//   --same-prefix P   "sammlung0000042.jpg": all share their first six letters
//   --upper P         P percent of all names, whatever their form, in capitals:
//                     an 8.3 name wholly ("P0000042.JPG", as a camera writes
//                     it), any other in mixed case ("Urlaub-am-meer-0000042.JPG")
// Other options:
//   --size BYTES      length of every non-empty file (default 512, at least
//                     16, at least 32 with --other)
//   --seed S          default 1
//   --jobs T          threads writing the files (default: up to 8)
//
// Files are written with one open/write/close each and never synced.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

enum Kind : std::uint8_t { kGif, kJfif, kMislabelled, kUnknown, kOther, kEmpty, kKinds };
enum Style : std::uint8_t { kPlain, kSpaces, kLong, kSamePrefix, kLongSpaces, kStyles };

struct Options {
  std::string dir;
  std::uint64_t count = 0;
  std::array<unsigned, kKinds> kindPercent{};    // kGif/kJfif unused
  std::array<unsigned, kStyles> stylePercent{};  // kPlain unused
  unsigned upperPercent = 0;
  std::uint64_t folders = 0;  // 0: the files lie in DIR itself
  std::size_t size = 512;
  std::uint64_t seed = 1;
  unsigned jobs = 0;
};

struct Plan {
  std::vector<std::uint8_t> kinds;
  std::vector<std::uint8_t> styles;
  std::vector<std::uint8_t> upper;  // 1: the name in capitals
};

[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr,
               "make-folder: %s\n"
               "usage: make-folder DIR N [--mislabelled P] [--unknown P] [--other P] [--empty P]\n"
               "       [--folders F] [--spaces P] [--long P] [--long-spaces P] [--same-prefix P] [--upper P]\n"
               "       [--size BYTES] [--seed S] [--jobs T]\n",
               why);
  std::exit(2);
}

std::uint64_t parseNumber(const char* text, std::uint64_t max) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value > max || text[0] == '-') {
    usage("bad number");
  }
  return value;
}

// The bytes a header may take; the rest of a file is the same filler in all.
constexpr std::size_t kHeadBytes = 32;

Options parseOptions(int argc, char** argv) {
  if (argc < 3) usage("DIR and N are needed");
  Options options;
  options.dir = argv[1];
  options.count = parseNumber(argv[2], 1'000'000);
  for (int i = 3; i < argc; i += 2) {
    if (i + 1 >= argc) usage("an option lacks its value");
    const std::string_view name = argv[i];
    const char* value = argv[i + 1];
    if (name == "--mislabelled")
      options.kindPercent[kMislabelled] = parseNumber(value, 100);
    else if (name == "--unknown")
      options.kindPercent[kUnknown] = parseNumber(value, 100);
    else if (name == "--other")
      options.kindPercent[kOther] = parseNumber(value, 100);
    else if (name == "--empty")
      options.kindPercent[kEmpty] = parseNumber(value, 100);
    else if (name == "--folders")
      options.folders = parseNumber(value, 100'000);
    else if (name == "--spaces")
      options.stylePercent[kSpaces] = parseNumber(value, 100);
    else if (name == "--long")
      options.stylePercent[kLong] = parseNumber(value, 100);
    else if (name == "--long-spaces")
      options.stylePercent[kLongSpaces] = parseNumber(value, 100);
    else if (name == "--same-prefix")
      options.stylePercent[kSamePrefix] = parseNumber(value, 100);
    else if (name == "--upper")
      options.upperPercent = parseNumber(value, 100);
    else if (name == "--size")
      options.size = parseNumber(value, 1 << 24);
    else if (name == "--seed")
      options.seed = parseNumber(value, UINT64_MAX);
    else if (name == "--jobs")
      options.jobs = parseNumber(value, 256);
    else
      usage("unknown option");
  }
  if (options.size < 16) usage("--size must be at least 16");
  const auto& k = options.kindPercent;
  if (k[kOther] > 0 && options.size < kHeadBytes) usage("--size must be at least 32 with --other");
  if (k[kMislabelled] + k[kUnknown] + k[kOther] + k[kEmpty] > 100) usage("kinds add up to more than 100");
  if (options.folders > options.count) usage("more folders than files");
  const auto& s = options.stylePercent;
  if (s[kSpaces] + s[kLong] + s[kSamePrefix] + s[kLongSpaces] > 100) usage("name styles add up to more than 100");
  return options;
}

// Fisher-Yates on the engine's raw output: std::shuffle and the standard
// distributions may differ between library versions, this does not.
void shuffle(std::vector<std::uint8_t>& values, std::mt19937_64& engine) {
  for (std::size_t i = values.size(); i > 1; --i) {
    const std::size_t j = engine() % i;
    std::swap(values[i - 1], values[j]);
  }
}

// Exact shares: `percent[k]` of n for every k but `first`, which takes the
// rest; `split` hands that rest to `first` and `first + 1` half each.
std::vector<std::uint8_t> share(std::uint64_t n, const unsigned* percent, unsigned count, unsigned first, bool split,
                                std::mt19937_64& engine) {
  std::vector<std::uint8_t> values;
  values.reserve(n);
  const unsigned others = split ? first + 2 : first + 1;
  for (unsigned k = others; k < count; ++k) {
    values.insert(values.end(), n * percent[k] / 100, static_cast<std::uint8_t>(k));
  }
  const std::uint64_t rest = n - values.size();
  const std::uint64_t firstCount = split ? (rest + 1) / 2 : rest;
  values.insert(values.end(), firstCount, static_cast<std::uint8_t>(first));
  values.insert(values.end(), rest - firstCount, static_cast<std::uint8_t>(first + 1));
  shuffle(values, engine);
  return values;
}

Plan makePlan(const Options& options) {
  std::mt19937_64 engine(options.seed);
  Plan plan;
  plan.kinds = share(options.count, options.kindPercent.data(), kKinds, kGif, true, engine);
  plan.styles = share(options.count, options.stylePercent.data(), kStyles, kPlain, false, engine);
  const unsigned upper[2] = {0, options.upperPercent};
  plan.upper = share(options.count, upper, 2, 0, false, engine);
  return plan;
}

// Per file: a number from the seed and the index alone, so that threads do
// not change the result.
std::uint64_t mix(std::uint64_t seed, std::uint64_t index) {
  std::uint64_t z = seed * 0x9E3779B97F4A7C15ULL + index + 1;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

bool holdsGif(Kind kind, std::uint64_t random) {
  if (kind == kGif) return true;
  if (kind == kMislabelled) return (random & 1) != 0;
  return false;
}

// The extension that goes with the bytes: GIF bytes under .gif, JFIF bytes
// under .jpg or, one time in four, .jpeg; mislabelled files get one of the
// others.
std::string_view extensionFor(Kind kind, std::uint64_t random) {
  const bool jpeg = (random >> 8) % 4 == 0;
  const std::string_view jpgForm = jpeg ? ".jpeg" : ".jpg";
  switch (kind) {
    case kGif: return ".gif";
    case kJfif: return jpgForm;
    case kMislabelled: return holdsGif(kind, random) ? jpgForm : ".gif";
    default: {
      static constexpr std::string_view kAny[] = {".gif", ".jpg", ".jpeg"};
      return kAny[(random >> 8) % 3];
    }
  }
}

std::string fileName(Style style, std::uint64_t index, std::string_view extension, bool upper) {
  char digits[24];  // N is at most 1,000,000: seven digits
  std::snprintf(digits, sizeof digits, "%07llu", static_cast<unsigned long long>(index));
  static constexpr std::string_view kPrefix[] = {"p", "foto ", "urlaub-am-meer-", "sammlung", "urlaub am meer "};
  std::string name(kPrefix[style]);
  name += digits;
  name += extension;
  if (!upper) return name;
  // A camera writes its 8.3 names in capitals; other names come in mixed
  // case: a capital first letter and a capital extension.
  const std::size_t dot = name.rfind('.');
  for (std::size_t i = 0; i < name.size(); ++i) {
    if ((style == kPlain || i == 0 || i > dot) && name[i] >= 'a' && name[i] <= 'z')
      name[i] = static_cast<char>(name[i] - 32);
  }
  return name;
}

// The filler of byte i of every file from byte 16 on.
char filler(std::size_t i) { return static_cast<char>(i * 31 + 7); }

struct Header {
  const unsigned char* bytes;
  std::size_t size;
};
template <std::size_t N>
constexpr Header header(const unsigned char (&bytes)[N]) {
  return {bytes, N};
}

// The beginnings of the other types' files, as their writers make them.
constexpr unsigned char kPngHead[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D,
                                      'I',  'H', 'D', 'R', 0,    0,    1,    0,    0, 0, 0, 0xF0, 0x08, 0x02};
constexpr unsigned char kWebpHead[] = {'R', 'I', 'F', 'F', 0xF8, 0x01, 0, 0,   'W',  'E', 'B', 'P',
                                       'V', 'P', '8', ' ', 0xEC, 0x01, 0, 0,   0x2F, 0,   0,   0};
constexpr unsigned char kHeicHead[] = {0,   0,   0,   0x18, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c',
                                       0,   0,   0,   0,    'm', 'i', 'f', '1', 'h', 'e', 'i', 'c',
                                       0,   0,   0,   0x08};
constexpr unsigned char kAvifHead[] = {0,   0,   0,   0x1C, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f',
                                       0,   0,   0,   0,    'a', 'v', 'i', 'f', 'm', 'i', 'f', '1',
                                       'm', 'i', 'a', 'f'};
constexpr unsigned char kTiffHead[] = {'I', 'I', 0x2A, 0, 0x08, 0, 0, 0, 0x0E, 0};
constexpr unsigned char kBmpHead[] = {'B', 'M', 0xF8, 0x01, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0, 0x28, 0, 0, 0};
constexpr unsigned char kJxlHead[] = {0xFF, 0x0A, 0xFA, 0x1F};
constexpr Header kOtherHeads[] = {header(kPngHead),  header(kWebpHead), header(kHeicHead), header(kAvifHead),
                                  header(kTiffHead), header(kBmpHead),  header(kJxlHead)};

void fillHeader(Kind kind, std::uint64_t random, std::string& bytes) {
  static constexpr unsigned char kGifHead[] = {'G', 'I', 'F', '8', '9', 'a', 0x40, 0x01, 0xF0, 0x00};
  static constexpr unsigned char kJfifHead[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01};
  const bool gif = holdsGif(kind, random);
  // The body is reused from file to file: the header's bytes are made anew.
  std::memset(bytes.data(), 0, 16);
  for (std::size_t i = 16; i < std::min(kHeadBytes, bytes.size()); ++i) bytes[i] = filler(i);
  Header head = header(kJfifHead);
  if (kind == kUnknown)
    head = header(kPngHead);
  else if (kind == kOther)
    head = kOtherHeads[(random >> 16) % std::size(kOtherHeads)];
  else if (gif)
    head = header(kGifHead);
  // --unknown keeps the ten bytes it always wrote, so its folders stay the same.
  std::memcpy(bytes.data(), head.bytes, kind == kUnknown ? 10 : head.size);
}

bool writeFile(int dirFd, const std::string& name, const std::string& bytes) {
  const int fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  std::size_t done = 0;
  while (ok && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0 && ok;
}

// Writes the files whose index i satisfies i % step == first.
bool writeShare(const Options& options, const Plan& plan, const std::vector<int>& dirFds, std::uint64_t first,
                std::uint64_t step) {
  std::string body(options.size, '\0');
  for (std::size_t i = 16; i < body.size(); ++i) body[i] = filler(i);
  const std::string empty;
  for (std::uint64_t i = first; i < options.count; i += step) {
    const std::uint64_t random = mix(options.seed, i);
    const auto kind = static_cast<Kind>(plan.kinds[i]);
    const auto style = static_cast<Style>(plan.styles[i]);
    const std::string name = fileName(style, i, extensionFor(kind, random), plan.upper[i] != 0);
    if (kind != kEmpty) fillHeader(kind, random, body);
    if (!writeFile(dirFds[i % dirFds.size()], name, kind == kEmpty ? empty : body)) {
      std::fprintf(stderr, "make-folder: %s: %s\n", name.c_str(), std::strerror(errno));
      return false;
    }
  }
  return true;
}

int openEmptyFolder(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return -1;
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd;
}

// The folders the files go into: DIR itself, or its F subfolders.
bool openFolders(const Options& options, std::vector<int>& fds) {
  if (options.folders == 0) {
    const int fd = openEmptyFolder(options.dir);
    if (fd < 0) std::fprintf(stderr, "make-folder: %s: %s\n", options.dir.c_str(), std::strerror(errno));
    fds.push_back(fd);
    return fd >= 0;
  }
  if (::mkdir(options.dir.c_str(), 0755) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "make-folder: %s: %s\n", options.dir.c_str(), std::strerror(errno));
    return false;
  }
  const std::size_t width = std::max<std::size_t>(4, std::to_string(options.folders - 1).size());
  for (std::uint64_t f = 0; f < options.folders; ++f) {
    const std::string number = std::to_string(f);
    const std::string path = options.dir + "/ordner" + std::string(width - number.size(), '0') + number;
    const int fd = openEmptyFolder(path);
    if (fd < 0) {
      std::fprintf(stderr, "make-folder: %s: %s\n", path.c_str(), std::strerror(errno));
      return false;
    }
    fds.push_back(fd);
  }
  return true;
}

void printCounts(const Options& options, const Plan& plan) {
  std::array<std::uint64_t, kKinds> kinds{};
  std::array<std::uint64_t, kStyles> styles{};
  std::uint64_t upper = 0;
  for (std::uint64_t i = 0; i < options.count; ++i) {
    ++kinds[plan.kinds[i]];
    ++styles[plan.styles[i]];
    upper += plan.upper[i];
  }
  std::printf(
      "%s: %llu files in %llu folders: gif %llu, jfif %llu, mislabelled %llu, unknown %llu, other %llu, "
      "empty %llu; names: 8.3 %llu, spaces %llu, long %llu, same-prefix %llu, long with spaces %llu, "
      "in capitals %llu\n",
      options.dir.c_str(), static_cast<unsigned long long>(options.count),
      static_cast<unsigned long long>(std::max<std::uint64_t>(options.folders, 1)),
      static_cast<unsigned long long>(kinds[kGif]), static_cast<unsigned long long>(kinds[kJfif]),
      static_cast<unsigned long long>(kinds[kMislabelled]), static_cast<unsigned long long>(kinds[kUnknown]),
      static_cast<unsigned long long>(kinds[kOther]), static_cast<unsigned long long>(kinds[kEmpty]),
      static_cast<unsigned long long>(styles[kPlain]), static_cast<unsigned long long>(styles[kSpaces]),
      static_cast<unsigned long long>(styles[kLong]), static_cast<unsigned long long>(styles[kSamePrefix]),
      static_cast<unsigned long long>(styles[kLongSpaces]), static_cast<unsigned long long>(upper));
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parseOptions(argc, argv);
  std::vector<int> dirFds;
  if (!openFolders(options, dirFds)) return 1;
  const Plan plan = makePlan(options);
  const unsigned jobs = options.jobs != 0 ? options.jobs : std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  std::vector<char> ok(jobs, 0);
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < jobs; ++t) {
    threads.emplace_back([&, t] { ok[t] = writeShare(options, plan, dirFds, t, jobs); });
  }
  for (auto& thread : threads) thread.join();
  for (const int fd : dirFds) ::close(fd);
  if (std::find(ok.begin(), ok.end(), 0) != ok.end()) return 1;
  printCounts(options, plan);
  return 0;
}
