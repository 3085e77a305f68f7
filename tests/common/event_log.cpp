/*
 * Implements EventLog's handler factories. Each one returns a lambda that captures `this` and
 * appends one line per event, so the log must outlive any unpacker that holds the handlers. Names
 * go through Relative to drop the scratch prefix, except in Exclude, which records the name as
 * given. AttachAll assigns all eight handlers.
 */
#include "common/event_log.h"

namespace quern::test {

std::string EventLog::Relative(const std::string& name) const {
  // An empty prefix, or a name without it, comes back unchanged; with prefix "out\" the name
  // "out\a.txt" becomes "a.txt".
  return !prefix_.empty() && name.starts_with(prefix_) ? name.substr(prefix_.size()) : name;
}

TNotifyEvent EventLog::Deactivate() {
  return [this](TComponent*) { lines.push_back("Deactivate"); };
}

TOnElapsedTime EventLog::ElapsedTime() {
  return [this](TComponent*, float) { lines.push_back("ElapsedTime"); };
}

TOnBegin EventLog::Begin(bool extract) {
  return [this, extract](TComponent*, const std::string& file, int count, bool& doExtract) {
    lines.push_back("Begin " + Relative(file) + " " + std::to_string(count));
    // Sets the out-parameter to the value given to Begin; AttachAll passes the default true.
    doExtract = extract;
  };
}

TOnEnd EventLog::End() {
  return [this](TComponent*, const std::string& file, bool pass) {
    lines.push_back("End " + Relative(file) + (pass ? " pass" : " fail"));
  };
}

TOnError EventLog::Error() {
  return [this](TComponent*, const std::string& file, const std::string& extended,
                const std::string& volume, int code) {
    // With empty extended and volume names, code 3 on "out\a.txt" logs "Error 3 a.txt||".
    lines.push_back("Error " + std::to_string(code) + " " + Relative(file) + "|" +
                    Relative(extended) + "|" + Relative(volume));
  };
}

TOnExcludeFile EventLog::Exclude() {
  return [this](TComponent*, const std::string& file) { lines.push_back("Exclude " + file); };
}

TOnProgress EventLog::Progress() {
  return [this](TComponent*, std::uint8_t byFile, std::uint8_t byArchive) {
    lines.push_back("Progress " + std::to_string(byFile) + " " + std::to_string(byArchive));
  };
}

TOnRenameFile EventLog::Rename() {
  // The new-name out-parameter is left as it came in.
  return [this](TComponent*, const std::string& file, std::string&) {
    lines.push_back("Rename " + Relative(file));
  };
}

void EventLog::AttachAll(TUnBase& unpacker) {
  unpacker.OnDeactivate = Deactivate();
  unpacker.OnElapsedTime = ElapsedTime();
  unpacker.OnBegin = Begin();
  unpacker.OnEnd = End();
  unpacker.OnError = Error();
  unpacker.OnExcludeFile = Exclude();
  unpacker.OnProgress = Progress();
  unpacker.OnRenameFile = Rename();
}

}  // namespace quern::test
