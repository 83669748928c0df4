/*
 * Keeps one status line on a terminal by overwriting it in place. Drawing and erasing share
 * shown_, the length of the line now standing, which tells how many blanks cover it. The wrapping
 * sink erases before it passes a line on, and the next update() draws the text anew below.
 */
#include "scan/progress.h"

#include <utility>

#include "os/utf8.h"
#include "scan/language.h"

namespace tw::scan {

namespace {

class ErasingSink final : public Sink {
 public:
  ErasingSink(Sink& sink, Progress& progress) : sink_(sink), progress_(progress) {}
  bool write(std::string_view line) override {
    progress_.erase();
    return sink_.write(line);
  }
  bool flush() override { return sink_.flush(); }

 private:
  Sink& sink_;
  Progress& progress_;
};

}  // namespace

// start_ is set by calling now_, so now_ must stay declared before it.
Progress::Progress(std::function<void(std::string_view)> write, std::function<Clock::time_point()> now)
    : write_(std::move(write)), now_(std::move(now)), start_(now_()) {}

void Progress::update(const Tally& tally) {
  const Clock::time_point now = now_();
  // While no line stands, kEvery is not waited for: after an erase the next update redraws at
  // once.
  if (now - start_ < kAfter || (shown_ > 0 && now - drawn_at_ < kEvery)) return;
  const std::string text = progressText(tally);
  // Back to the line's start, the new text, and blanks over what is left
  // of a longer one: no terminal sequence, so that any console shows it.
  const std::size_t characters = os::utf8ShownCharacters(text);
  std::string line = "\r" + text;
  // From 30 characters to 27: three blanks, then the text again, so the cursor ends right behind
  // it.
  if (characters < shown_) line += std::string(shown_ - characters, ' ') + "\r" + text;
  write_(line);
  shown_ = characters;
  drawn_at_ = now;
}

void Progress::erase() {
  if (shown_ == 0) return;
  write_("\r" + std::string(shown_, ' ') + "\r");
  shown_ = 0;
}

std::string progressText(const Tally& tally) {
  const auto count = [](std::string_view msgid, std::size_t n) {
    return filled(tr(msgid), {{"count", std::to_string(n)}});
  };
  std::string text = count(trLater("typwacht: checked {count}"), tally.checked);
  if (tally.renamed > 0) text += ", " + count(trLater("renamed {count}"), tally.renamed);
  if (tally.left > 0) text += ", " + count(trLater("left {count}"), tally.left);
  return text + " …";
}

// Only references are kept: both arguments must outlive the sink returned.
std::unique_ptr<Sink> makeErasingSink(Sink& sink, Progress& progress) {
  return std::make_unique<ErasingSink>(sink, progress);
}

}  // namespace tw::scan
