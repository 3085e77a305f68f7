// The public components over the engine's unpackers: every property is the engine's own, and
// the events the host assigns reach the engine at each run with the host's component as Sender.
#include <quern/components.h>

#include "engine/bh/un_bh.h"
#include "engine/lha/un_lha.h"

namespace quern {

namespace {

// The engine's event for a host event: unassigned stays unassigned (the engine tells an event
// nobody handles from one that is handled), else a call of the host's own with `sender`.
template <class TEvent>
TEvent Forwarded(TEvent& hostEvent, TComponent* sender) {
  // An unassigned host event gives an unassigned engine event, so the engine still treats it as
  // unhandled; this is decided at forwarding time, so an event the host assigns later reaches the
  // engine only after the next ForwardEvents.
  if (!hostEvent) return nullptr;
  // The host event is captured by reference, not copied, so reassigning it after forwarding
  // changes what the forwarded call invokes; the engine's own sender argument is dropped for
  // `sender`.
  return [&hostEvent, sender](TComponent*, auto&&... arguments) {
    // Checked again at call time, so a host event cleared after forwarding makes the call do
    // nothing instead of invoking an empty function.
    if (hostEvent) hostEvent(sender, std::forward<decltype(arguments)>(arguments)...);
  };
}

}  // namespace

// The component owns the engine, and every accessor below dereferences engine_, so `engine` must
// not be null.
TUnpacker::TUnpacker(TComponent* owner, std::unique_ptr<TUnBase> engine)
    : TComponent(owner), engine_(std::move(engine)) {}

TUnpacker::~TUnpacker() = default;

// Subclasses reach their format's own unpacker through this reference with a static_cast, which
// relies on the engine each constructor creates.
TUnBase& TUnpacker::Engine() const {
  return *engine_;
}

// Rebinds every base event on each call, so handlers the host assigned or cleared since the last
// call take effect; TUnBh and TUnLha call this first, then bind the events only their engine has.
void TUnpacker::ForwardEvents() {
  TUnBase& e = *engine_;
  e.OnDeactivate = Forwarded(OnDeactivate, this);
  e.OnElapsedTime = Forwarded(OnElapsedTime, this);
  e.OnBegin = Forwarded(OnBegin, this);
  e.OnEnd = Forwarded(OnEnd, this);
  e.OnError = Forwarded(OnError, this);
  e.OnExcludeFile = Forwarded(OnExcludeFile, this);
  e.OnFileExists = Forwarded(OnFileExists, this);
  e.OnProgress = Forwarded(OnProgress, this);
  e.OnRenameFile = Forwarded(OnRenameFile, this);
}

// The properties from here on hold no state in the component: each reads or writes the engine's
// own value directly.
const std::string& TUnpacker::ArchiveFile() const {
  return engine_->ArchiveFile();
}
void TUnpacker::SetArchiveFile(std::string_view value) {
  engine_->SetArchiveFile(value);
}
TArcType TUnpacker::ArcType() const {
  return engine_->ArcType();
}
void TUnpacker::SetArcType(TArcType value) {
  engine_->SetArcType(value);
}
std::int64_t TUnpacker::ArchiveSize() const {
  return engine_->ArchiveSize();
}
std::int64_t TUnpacker::ArchiveOffset() const {
  return engine_->ArchiveOffset();
}

bool TUnpacker::ConfirmOverwrites() const {
  return engine_->ConfirmOverwrites();
}
void TUnpacker::SetConfirmOverwrites(bool value) {
  engine_->SetConfirmOverwrites(value);
}
TCpuType TUnpacker::CpuType() const {
  return engine_->CpuType();
}
void TUnpacker::SetCpuType(TCpuType value) {
  engine_->SetCpuType(value);
}
bool TUnpacker::CreateStoredDirs() const {
  return engine_->CreateStoredDirs();
}
void TUnpacker::SetCreateStoredDirs(bool value) {
  engine_->SetCreateStoredDirs(value);
}
TDateAttribute TUnpacker::DateAttribute() const {
  return engine_->DateAttribute();
}
void TUnpacker::SetDateAttribute(TDateAttribute value) {
  engine_->SetDateAttribute(value);
}
const std::vector<std::string>& TUnpacker::ExcludeSpec() const {
  return engine_->ExcludeSpec();
}
void TUnpacker::SetExcludeSpec(const std::vector<std::string>& value) {
  engine_->SetExcludeSpec(value);
}
const std::string& TUnpacker::ExtractDir() const {
  return engine_->ExtractDir();
}
void TUnpacker::SetExtractDir(std::string_view value) {
  engine_->SetExtractDir(value);
}
const std::vector<std::string>& TUnpacker::FileSpec() const {
  return engine_->FileSpec();
}
void TUnpacker::SetFileSpec(const std::vector<std::string>& value) {
  engine_->SetFileSpec(value);
}
TOverwriteMode TUnpacker::OverwriteMode() const {
  return engine_->OverwriteMode();
}
void TUnpacker::SetOverwriteMode(TOverwriteMode value) {
  engine_->SetOverwriteMode(value);
}
bool TUnpacker::RecurseDirs() const {
  return engine_->RecurseDirs();
}
void TUnpacker::SetRecurseDirs(bool value) {
  engine_->SetRecurseDirs(value);
}
bool TUnpacker::RestoreFileAttr() const {
  return engine_->RestoreFileAttr();
}
void TUnpacker::SetRestoreFileAttr(bool value) {
  engine_->SetRestoreFileAttr(value);
}
bool TUnpacker::TranslateOemChar() const {
  return engine_->TranslateOemChar();
}
void TUnpacker::SetTranslateOemChar(bool value) {
  engine_->SetTranslateOemChar(value);
}
bool TUnpacker::UseStoredDirs() const {
  return engine_->UseStoredDirs();
}
void TUnpacker::SetUseStoredDirs(bool value) {
  engine_->SetUseStoredDirs(value);
}
bool TUnpacker::KeepStoredModes() const {
  return engine_->KeepStoredModes();
}
void TUnpacker::SetKeepStoredModes(bool value) {
  engine_->SetKeepStoredModes(value);
}
bool TUnpacker::AllowUnsafeLinks() const {
  return engine_->AllowUnsafeLinks();
}
void TUnpacker::SetAllowUnsafeLinks(bool value) {
  engine_->SetAllowUnsafeLinks(value);
}
bool TUnpacker::WindowsNames() const {
  return engine_->WindowsNames();
}
void TUnpacker::SetWindowsNames(bool value) {
  engine_->SetWindowsNames(value);
}
bool TUnpacker::Cancel() const {
  return engine_->Cancel();
}
// Events are rebound before cancelling, so the error the engine reports for the cancel reaches the
// host's current OnError with this component as Sender.
void TUnpacker::SetCancel(bool value) {
  // Setting it reports through OnError.
  ForwardEvents();
  engine_->SetCancel(value);
}
// The hook is moved into the engine unwrapped, so the engine calls it directly, not through the
// component.
void TUnpacker::SetProcessMessages(TProcessMessages hook) {
  engine_->SetProcessMessages(std::move(hook));
}

// Rebinding just before the run means handlers assigned since the previous run are the ones the
// engine calls; the count returned is the engine's own.
int TUnpacker::Extract() {
  ForwardEvents();
  return engine_->Extract();
}

// These results are read from the engine, so they describe its last run.
int TUnpacker::FileCount() const {
  return engine_->FileCount();
}
int TUnpacker::FailedCount() const {
  return engine_->FailedCount();
}
const std::string& TUnpacker::OutputFileName() const {
  return engine_->OutputFileName();
}
std::int64_t TUnpacker::TotalPacked() const {
  return engine_->TotalPacked();
}
std::int64_t TUnpacker::TotalUnpacked() const {
  return engine_->TotalUnpacked();
}
std::uint32_t TUnpacker::LatestEntryDate() const {
  return engine_->LatestEntryDate();
}

// Creates a TBhUnpacker engine; the static_casts in this class are sound only because this
// constructor always installs that type.
TUnBh::TUnBh(TComponent* owner) : TUnpacker(owner, std::make_unique<TBhUnpacker>()) {}

const std::vector<std::string>& TUnBh::Passwords() const {
  return static_cast<TBhUnpacker&>(Engine()).Passwords();
}
void TUnBh::SetPasswords(const std::vector<std::string>& value) {
  static_cast<TBhUnpacker&>(Engine()).SetPasswords(value);
}
int TUnBh::PasswordAttempts() const {
  return static_cast<TBhUnpacker&>(Engine()).PasswordAttempts();
}
void TUnBh::SetPasswordAttempts(int value) {
  static_cast<TBhUnpacker&>(Engine()).SetPasswordAttempts(value);
}

// After the base events, binds the password request, which only the BH engine has.
void TUnBh::ForwardEvents() {
  TUnpacker::ForwardEvents();
  static_cast<TBhUnpacker&>(Engine()).OnGetPassword = Forwarded(OnGetPassword, this);
}

// Creates a TLhaUnpacker engine, on which this class's static_cast depends.
TUnLha::TUnLha(TComponent* owner) : TUnpacker(owner, std::make_unique<TLhaUnpacker>()) {}

void TUnLha::ForwardEvents() {
  TUnpacker::ForwardEvents();
  // OnActivate exists only on the LHA engine, so it is bound here after the base set.
  static_cast<TLhaUnpacker&>(Engine()).OnActivate = Forwarded(OnActivate, this);
}

}  // namespace quern
