// A signal that ends the process, sent to it right between two steps of the
// deletion of an empty picture (the examined-file protocol's seam, after the
// name is moved aside and before what was moved is checked), while a thread
// the kept names started beside the run is alive and waits there (their
// seam): no thread beside the run takes it, so it ends the process only
// once the deletion is done. No NAME.typwacht-PID is left, and the picture
// is deleted or in place, in 40 runs each, in a forked child: alone and in
// the real run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "dos/dos_view.h"
#include "e2e.h"
#include "fakes.h"
#include "os/examined.h"
#include "platform/command_runner.h"
#include "platform/folder.h"
#include "platform/run_index.h"
#include "platform/start_names.h"
#include "run/run_sequence.h"

namespace tw {
namespace {

using namespace tw::testing;

// The thread beside the run, held where the seam runs it: it tells it is
// there, and waits for what never comes; the process ends around it.
class HeldBeside {
 public:
  explicit HeldBeside(StartNames::Beside which) {
    if (pipe(alive_) != 0 || pipe(release_) != 0) _exit(97);
    StartNames::setBesideForTesting([this, which](StartNames::Beside thread) {
      if (thread != which) return;
      char byte = 1;
      if (write(alive_[1], &byte, 1) != 1) return;
      while (read(release_[0], &byte, 1) != 0) {
      }
    });
  }
  // Returns once the thread is held.
  void waitUntilHeld() const {
    char byte = 0;
    if (read(alive_[0], &byte, 1) != 1) _exit(96);
  }

 private:
  int alive_[2] = {-1, -1};
  int release_[2] = {-1, -1};
};

// Between the move aside and the check, the process is sent `signal` once a
// thread beside the run is held.
void signalBetweenTheSteps(const HeldBeside& held, int signal) {
  os::setBetweenStepsForTesting([&held, signal](os::Step step, std::string_view) {
    if (step != os::Step::kCheck) return;
    held.waitUntilHeld();
    kill(getpid(), signal);
  });
}

// The deletion of the examined empty picture, as the probe makes it.
void deleteTheEmptyPicture(const dos::DosView& view) {
  dos::FileFacts facts;
  Result<os::Fd> file = view.open("leer.jpg", dos::Access::kReadWrite, &facts);
  if (!file.ok()) _exit(95);
  os::Examined examined = os::holdOpen(file.value, facts.id);
  file.value.close();
  view.removeExamined("leer.jpg", std::move(examined));
}

// The whole run, wired as main wires it for the bundled interpreter.
void runTheProgram() {
  FakeTerminal terminal;
  Console console(terminal);
  const Result<dos::DosView> here = dos::DosView::openCurrent();
  std::unique_ptr<StartNames> start = StartNames::begin(here.value);
  std::unique_ptr<RunIndex> index = RunIndex::create(here.value, start.get());
  start->finishBeside(index.get());
  const std::unique_ptr<CommandRunner> commands = makeCommandRunner(console, index.get());
  const std::unique_ptr<RunFolder> folder = makeFolder(index.get(), std::move(start));
  Platform platform{console, *commands, *folder, *folder};
  runProgram(platform);
}

enum class Beside {
  kFinishing,  // the thread that puts the kept table in order
  kClosing,    // the thread that closes the watch
  kInTheRun,   // the one that closes the watch at the run's freeze
};

// In a child in `folder`: the thread beside held, the deletion, the signal
// between its steps. How the child ended: the signal, or -1.
int signalledChild(const TempFolder& folder, Beside beside, int signal) {
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.path().c_str()) != 0) _exit(98);
    alarm(60);
    const HeldBeside held(beside == Beside::kFinishing ? StartNames::Beside::kFinishing
                                                       : StartNames::Beside::kClosing);
    signalBetweenTheSteps(held, signal);
    if (beside == Beside::kInTheRun) {
      runTheProgram();
      _exit(0);
    }
    const Result<dos::DosView> view = dos::DosView::openCurrent();
    std::unique_ptr<StartNames> start = StartNames::begin(view.value);
    start->read(view.value, [](std::string_view) {});
    if (beside == Beside::kFinishing) start->finishBeside(nullptr);
    // Its end closes the watch beside the run.
    if (beside == Beside::kClosing) start.reset();
    deleteTheEmptyPicture(view.value);
    _exit(0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

TEST(SignalBetweenSteps, EndsTheProcessOnlyOnceTheDeletionIsDone) {
  {
    TempFolder probe;
    fs::current_path(probe.path());
    const bool watched = StartNames::begin(dos::DosView::openCurrent().value)->watching();
    fs::current_path(fs::temp_directory_path());
    if (!watched) GTEST_SKIP() << "no watch on this file system: no thread to close it";
  }
  static const struct {
    const char* name;
    Beside beside;
  } kBeside[] = {{"the kept table's finishing thread", Beside::kFinishing},
                 {"the thread that closes the watch", Beside::kClosing},
                 {"the real run", Beside::kInTheRun}};
  unsetenv("COMSPEC");
  for (const auto& beside : kBeside) {
    for (const int signal : {SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(beside.name) + ", signal " + std::to_string(signal));
      for (int run = 0; run < 40; ++run) {
        TempFolder folder;
        folder.write("leer.jpg", "");
        folder.write("urlaub.jpg", jfifBytes());
        EXPECT_EQ(signalledChild(folder, beside.beside, signal), signal) << "run " << run;
        for (const std::string& name : folder.names())
          EXPECT_EQ(name.find(".typwacht-"), std::string::npos) << "run " << run << ": " << name;
        if (HasFailure()) return;
      }
    }
  }
}

}  // namespace
}  // namespace tw
