// The quern commands end to end, each run through a shell against real archives: LHA made by
// jlha, BH made by `quern a` (plain, encrypted and with a damaged byte), and the corpus's
// archive whose name holds a terminal escape sequence.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "common/run_command.h"
#include "common/scratch_dir.h"

namespace quern::test {
namespace {

namespace fs = std::filesystem;

// The archives every case reads, made once: $A/lha.lzh, $A/plain.bh, $A/secret.bh (password
// "secret"), $A/corrupt.bh (one byte of hello.txt changed), $A/badterm.lzh; their sources in
// $A/src.
class Archives {
 public:
  // Get hands out one instance built on its first call. A function-local static is initialized
  // once even if several threads reach it, so the archives are made a single time per test
  // process.
  static const Archives& Get() {
    // The instance lives until the process exits, so its scratch directory and every archive in it
    // stay in place for all the cases that read them.
    static const Archives archives;
    return archives;
  }
  // This is the directory that holds lha.lzh, plain.bh and the rest; Shell hands it to each script
  // as $A.
  const fs::path& path() const { return dir_.path(); }

 private:
  // The constructor is private, so the only way to build the archives is through Get's static
  // initializer.
  Archives() {
    // corpus is a path into the source tree, so the script can copy the file even though its
    // working directory is the scratch directory.
    const std::string corpus =
        (fs::path(QUERN_SOURCE_DIR) / "tests/data/lha-peer/archives/regression/badterm.lzh")
            .string();
    // The quern path and the corpus path follow the script as sh's $0 and $1, so neither is
    // spliced into the script text, and spaces or quotes in them cannot change it. Under set -e
    // any failing step ends the script with a nonzero status. The until loop's condition is exempt
    // from set -e, so a refused retry only loops again. corrupt.bh is made by finding the byte
    // offset of the first "hello world" with grep -ob and overwriting that one byte in place with
    // 'J'.
    const CommandResult made = RunCommand(
        {"/bin/sh", "-c",
         "set -e; mkdir -p src/docs; printf 'hello world\\n' > src/hello.txt;"
         "printf 'read me\\n' > src/docs/readme.txt; seq 1 100000 > src/docs/numbers.txt;"
         "cd src; jlha a2q ../lha.lzh hello.txt docs; \"$0\" a ../plain.bh hello.txt docs;"
         // The cipher's check byte lets one wrong password in 256 through (to fail the CRC
         // instead): the archive is made again until "guess" is refused at the check.
         "until \"$0\" a -p secret ../secret.bh hello.txt >/dev/null &&"
         "  \"$0\" t -p guess ../secret.bh 2>&1 | grep -q 'wrong password'; do"
         "  rm ../secret.bh; done; cd ..; cp plain.bh corrupt.bh;"
         "at=$(grep -obUa 'hello world' corrupt.bh | head -1 | cut -d: -f1);"
         "printf J | dd of=corrupt.bh bs=1 seek=$at conv=notrunc 2>/dev/null;"
         "cp \"$1\" badterm.lzh",
         QuernPath(), corpus},
        dir_.path().string());
    // If the build fails, this records a nonfatal failure inside whichever test first called Get.
    // Later cases then run against whatever archives were made.
    EXPECT_EQ(made.status, 0) << made.err;
  }
  // dir_ keeps the scratch directory, and so the archives, alive for as long as the Archives
  // instance exists.
  ScratchDir dir_;
};

// Runs `script` in `dir` with $Q the quern tool and $A the archives' directory, standard input
// from /dev/null unless the script redirects it.
CommandResult Shell(const std::string& script, const fs::path& dir) {
  // $0 and $1 are the two arguments that follow the script. Exporting them as Q and A makes them
  // visible to child processes too, such as the command that script runs on its pseudo-terminal.
  const std::string prelude = "export Q=\"$0\" A=\"$1\"; ";
  // The script sits in a brace group with the redirect after it, so every command in it reads
  // /dev/null unless it redirects its own input. The newline before the closing brace keeps a
  // final comment from swallowing it. Calling Get here means the first Shell call is the one that
  // builds the archives.
  return RunCommand({"/bin/sh", "-c", prelude + "{ " + script + "\n} </dev/null", QuernPath(),
                     Archives::Get().path().string()},
                    dir.string());
}

// Replaced substitutes every occurrence of from with to, scanning from left to right.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  // at moves past the inserted text, so a replacement that itself contains from is not replaced
  // again. For example, replacing "$A" with "/t/$A" in "$A x" gives "/t/$A x" and stops.
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// FileText reads the whole file as raw bytes. A missing or unreadable file gives an empty string,
// because the stream fails and the iterator range is empty.
std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One row of the parameterized table. The defaulted trailing members let most rows leave out the
// file and notOut checks.
struct CommandCase {
  const char* name;
  const char* script;  // $Q is quern, $A the archives' directory
  int status;
  const char* out;             // text standard output holds; "" for exactly nothing
  const char* err;             // standard error exactly ("$A" stands for the archives' directory)
  // A missing file reads as "", so a nonempty content also proves that the file exists.
  const char* file = nullptr;  // a file below the working directory ...
  // An empty but non-null content, as in EscapeSequenceName, requires the file to exist and be
  // empty.
  const char* content = nullptr;  // ... and what it holds afterwards (nullptr: it is absent)
  const char* notOut = nullptr;   // text standard output must not hold
};

// The fixture has no state of its own. Each instantiation below supplies a table of rows under its
// own prefix.
class QuernCommand : public ::testing::TestWithParam<CommandCase> {};

// Each row runs in a fresh scratch directory as its working directory, so files a script makes,
// such as out/ or hello.txt, never leak between rows.
TEST_P(QuernCommand, ExitsPrintsAndWritesWhatItShould) {
  const CommandCase& c = GetParam();
  ScratchDir dir;
  const CommandResult r = Shell(c.script, dir.path());
  const std::string archives = Archives::Get().path().string();
  // r.err is streamed on a status mismatch so that the cause shows in the failure message.
  EXPECT_EQ(r.status, c.status) << r.err;
  if (std::string(c.out).empty()) {
    EXPECT_EQ(r.out, "");
  } else {
    // A nonempty out is matched as a substring, with $A replaced by the real archives' path
    // because scripts print paths as they were given.
    EXPECT_NE(r.out.find(Replaced(c.out, "$A", archives)), std::string::npos) << r.out;
  }
  if (c.notOut) {
    EXPECT_EQ(r.out.find(c.notOut), std::string::npos) << r.out;
  }
  // Standard error is compared whole, so any extra warning line fails the row.
  EXPECT_EQ(r.err, Replaced(c.err, "$A", archives));
  if (c.file && c.content) {
    EXPECT_EQ(FileText(dir / c.file), c.content);
  } else if (c.file) {
    EXPECT_FALSE(fs::exists(dir / c.file));
  }
}

// CaseName turns the row's name into the gtest parameter name. Names must therefore be unique
// within a suite and made only of letters, digits or underscores.
std::string CaseName(const ::testing::TestParamInfo<CommandCase>& info) {
  return info.param.name;
}

// Listing rows match columns with their exact spacing. notOut checks that a raw escape byte, or an
// entry the mask did not select, never reaches standard output.
INSTANTIATE_TEST_SUITE_P(
    List, QuernCommand,
    ::testing::Values(
        CommandCase{"Lha", "$Q l $A/lha.lzh", 0, "          12           12 100.0% -lh0-", ""},
        CommandCase{"BhVerbose", "$Q l -v $A/plain.bh", 0,
                    "af083b2d ---a- no  file      hello.txt\n", ""},
        CommandCase{"EncryptedFlag", "$Q l -v $A/secret.bh", 0, " yes file      hello.txt", ""},
        CommandCase{"Json", "$Q l --json $A/lha.lzh hello.txt", 0,
                    "\"type\": \"LHA\", \"entries\": [\n  {\"name\": \"hello.txt\", \"size\": 12, "
                    "\"packed_size\": 12, \"method\": \"-lh0-\", \"mtime\": \"",
                    ""},
        CommandCase{"JsonEscapesControlBytes", "$Q l --json $A/badterm.lzh", 0,
                    "\"name\": \"tmp/\\u001b]2;malicious\\u0007\\u000a\"", "", nullptr, nullptr,
                    "\x1b"},
        CommandCase{"EscapesControlBytes", "$Q l $A/badterm.lzh", 0,
                    "tmp/\\x1b]2;malicious\\x07\\n\n", "", nullptr, nullptr, "\x1b"},
        CommandCase{"FromStandardInput", "$Q l - < $A/plain.bh", 0, "docs/readme.txt\n", ""},
        CommandCase{"MaskWithSlash", "$Q l $A/lha.lzh docs/readme.txt", 0, "docs/readme.txt", "",
                    nullptr, nullptr, "hello.txt"},
        CommandCase{"MaskWithBackslash", "$Q l $A/lha.lzh 'docs\\readme.txt'", 0, "docs/readme.txt",
                    "", nullptr, nullptr, "hello.txt"},
        CommandCase{"MaskSelectingNothing", "$Q l $A/lha.lzh '*.c'", 1, "0 entries",
                    "quern: *.c: not found in archive\n"},
        CommandCase{"MissingArchive", "$Q l nothing.lzh", 2, "",
                    "quern: nothing.lzh: File not found (25192)\n"},
        CommandCase{"DirectoryAsArchive", "$Q l $A", 2, "", "quern: $A: Is a directory\n"},
        CommandCase{"NotAnArchive", "$Q l $A/src/hello.txt", 2, "",
                    "quern: $A/src/hello.txt: Invalid or unsupported archive type for this "
                    "operation (25244)\n"},
        CommandCase{"TerminalAsArchive", "$Q l - < /dev/null", 2, "",
                    "quern: standard input: Invalid or unsupported archive type for this "
                    "operation (25244)\n"}),
    CaseName);

// Test rows: a good archive prints nothing unless -v is given, and each failure names its entry on
// standard error and ends 1.
INSTANTIATE_TEST_SUITE_P(
    Test, QuernCommand,
    ::testing::Values(CommandCase{"LhaQuietWhenGood", "$Q t $A/lha.lzh", 0, "", ""},
                      CommandCase{"BhVerbose", "$Q t -v $A/plain.bh", 0, "hello.txt: OK\n", ""},
                      CommandCase{"FromAPipe", "cat $A/lha.lzh | $Q t - 'docs/*'", 0, "", ""},
                      CommandCase{"Corrupt", "$Q t $A/corrupt.bh", 1, "",
                                  "quern: hello.txt: File fails CRC check (25151)\n"},
                      CommandCase{"EncryptedWithoutPassword", "$Q t $A/secret.bh", 1, "",
                                  "quern: hello.txt: encrypted, and no password given (use -p)\n"},
                      CommandCase{"WrongPassword", "$Q t -p guess $A/secret.bh", 1, "",
                                  "quern: hello.txt: wrong password\n"},
                      CommandCase{"RightPassword", "$Q t -p secret $A/secret.bh", 0, "", ""},
                      CommandCase{"MaskSelectingNothing", "$Q t $A/lha.lzh hello.txt nope", 1, "",
                                  "quern: nope: not found in archive\n"}),
    CaseName);

// Print rows write an entry's bytes to standard output; with a wrong password not one byte may
// appear there.
INSTANTIATE_TEST_SUITE_P(
    Print, QuernCommand,
    ::testing::Values(CommandCase{"OneEntry", "$Q p $A/lha.lzh hello.txt", 0, "hello world\n", ""},
                      CommandCase{"Encrypted", "$Q p -p secret $A/secret.bh", 0, "hello world\n",
                                  ""},
                      CommandCase{"FromStandardInput", "$Q p - docs/readme.txt < $A/plain.bh", 0,
                                  "read me\n", ""},
                      CommandCase{"WrongPasswordPrintsNothing", "$Q p -p guess $A/secret.bh", 1, "",
                                  "quern: hello.txt: wrong password\n"}),
    CaseName);

// Extract rows mostly check a file's content afterwards. The last row names a file whose name
// holds ESC, BEL and a newline, and expects it to exist and be empty.
INSTANTIATE_TEST_SUITE_P(
    Extract, QuernCommand,
    ::testing::Values(
        CommandCase{"Lha", "$Q x $A/lha.lzh", 0, "", "", "docs/readme.txt", "read me\n"},
        CommandCase{"BhIntoDirectory", "$Q x -d out $A/plain.bh", 0, "", "", "out/hello.txt",
                    "hello world\n"},
        CommandCase{"FromStandardInput", "$Q x - < $A/lha.lzh", 0, "", "", "hello.txt",
                    "hello world\n"},
        CommandCase{"VerboseNamesEntries", "$Q x -v $A/lha.lzh hello.txt", 0, "hello.txt\n", "",
                    "hello.txt", "hello world\n"},
        // Each name as its entry is done with: before a later entry's error, even through a
        // pipe.
        CommandCase{
            "VerboseNamesEachEntryBeforeLaterErrors",
            "mkdir -p docs/readme.txt/x; $Q x -v -f $A/lha.lzh hello.txt docs/readme.txt 2>&1", 1,
            "hello.txt\nquern: docs/readme.txt: Error opening file: Is a directory (25235)\n", ""},
        CommandCase{"QuietStillSaysErrors", "$Q x -q $A/corrupt.bh hello.txt", 1, "",
                    "quern: hello.txt: File fails CRC check (25151)\n"},
        CommandCase{"Encrypted", "$Q x -p secret $A/secret.bh", 0, "", "", "hello.txt",
                    "hello world\n"},
        CommandCase{"WrongPassword", "$Q x -p guess $A/secret.bh", 1, "",
                    "quern: hello.txt: wrong password\n", "hello.txt"},
        CommandCase{"MaskSelectingNothing", "$Q x $A/lha.lzh hello.txt '*.c'", 1, "",
                    "quern: *.c: not found in archive\n", "hello.txt", "hello world\n"},
        CommandCase{"NothingSelectedMakesNoDirectory",
                    "$Q x -d made $A/lha.lzh '*.c'; s=$?; test -e made || echo none; exit $s", 1,
                    "none\n", "quern: *.c: not found in archive\n"},
        CommandCase{"ExistingKeptWithoutTerminal",
                    "printf old > hello.txt; $Q x $A/lha.lzh hello.txt", 1, "",
                    "quern: hello.txt: exists, kept (use -f to overwrite)\n", "hello.txt", "old"},
        CommandCase{"ExistingReplacedWithForce",
                    "printf old > hello.txt; $Q x -f $A/lha.lzh hello.txt", 0, "", "", "hello.txt",
                    "hello world\n"},
        CommandCase{"ExistingKeptQuietly", "printf old > hello.txt; $Q x -k $A/lha.lzh hello.txt",
                    0, "", "", "hello.txt", "old"},
        // The system's reason, and no second, false CRC failure.
        CommandCase{"DirectoryInTheWay", "mkdir -p hello.txt/x; $Q x -f $A/lha.lzh hello.txt", 1,
                    "", "quern: hello.txt: Error opening file: Is a directory (25235)\n"},
        // Said once, naming the directory, before any entry is read.
        CommandCase{"DestinationIsAFile", "printf x > f; $Q x -d f $A/lha.lzh", 2, "",
                    "quern: f: Unable to create directory: Not a directory (25157)\n", "f", "x"},
        CommandCase{"DirectoryNameAsMask", "$Q x $A/lha.lzh docs", 0, "", "", "docs/readme.txt",
                    "read me\n"},
        CommandCase{"BackslashesInPathsAreNameCharacters",
                    "cp $A/lha.lzh 'a\\b.lzh'; $Q x -d 'o\\p' 'a\\b.lzh' hello.txt", 0, "", "",
                    "o\\p/hello.txt", "hello world\n"},
        CommandCase{"EscapeSequenceName", "$Q x $A/badterm.lzh", 0, "", "",
                    "tmp/\x1b]2;malicious\x07\n", ""}),
    CaseName);

// Usage rows check that argument errors end 2 with the --help hint, and that typed text is echoed
// back with its control bytes escaped.
INSTANTIATE_TEST_SUITE_P(
    Usage, QuernCommand,
    ::testing::Values(
        CommandCase{"IdentifyAndMissingFile", "$Q id $A/lha.lzh missing", 2, "atLha 0 $A/lha.lzh\n",
                    "quern: missing: No such file or directory\n"},
        CommandCase{"IdentifyDirectory", "$Q id $A", 2, "", "quern: $A: Is a directory\n"},
        CommandCase{"ForceAndKeepTogether", "$Q x -f -k $A/lha.lzh", 2, "",
                    "-f excludes -k\nRun with --help for more information.\n"},
        CommandCase{"NoArchive", "$Q t", 2, "",
                    "ARCHIVE is required\nRun with --help for more information.\n"},
        // What was typed is quoted with its control bytes escaped.
        CommandCase{
            "UnknownOptionWithAnEscapeSequence", "$Q x \"--a$(printf '\\033[2J')b\" $A/lha.lzh", 2,
            "",
            "The following argument was not expected: --a\\x1b[2Jb\nRun with --help for more "
            "information.\n"},
        CommandCase{"BadValueWithAControlByte", "$Q a -m \"$(printf 'x\\007')\" new.bh $A", 2, "",
                    "-m: x\\x07 not in {store,deflate,fused1,fused3,lh0,lh5,lh6,lh7}\nRun with "
                    "--help for more information.\n"}),
    CaseName);

// Every command's help shows an example and the exit codes.
class QuernHelp : public ::testing::TestWithParam<const char*> {};

// Each command runs with --help through Shell. The example must start with that command's own
// name, e.g. "Example:\n  quern x".
TEST_P(QuernHelp, ShowsAnExampleAndTheExitCodes) {
  ScratchDir dir;
  const CommandResult r = Shell(std::string("$Q ") + GetParam() + " --help", dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Example:\n  quern " + std::string(GetParam())), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Exit status: 0 all good; 1 an entry failed"), std::string::npos);
}

// Among this file's tests, u is run only by this help check.
INSTANTIATE_TEST_SUITE_P(Commands, QuernHelp,
                         ::testing::Values("l", "t", "p", "x", "id", "a", "u"));

// On a terminal (a pseudo-terminal made by script): the progress line, the overwrite question
// and the password prompt. `input` is typed once the command waits for it.
struct TerminalCase {
  const char* name;
  // setup: shell commands run in the scratch directory before script starts.
  const char* setup;
  // The command is pasted inside single quotes, so it must hold none itself.
  const char* command;  // run by script on its terminal
  // input: pasted into printf's single-quoted format, so a C string "\\n" reaches printf as \n and
  // is typed as a newline. It may not contain a single quote.
  const char* input;
  int status;
  // shown: the output passes through the terminal, which turns each newline into \r\n, so expected
  // text spells line ends that way.
  const char* shown;     // what the terminal shows
  const char* notShown;  // what it must not show (nullptr: no check)
  const char* file;
  const char* content;
  // later: searched from where shown first appears, so the check proves the order and not just
  // that both are present.
  const char* later = nullptr;  // what the terminal shows after `shown` (nullptr: no check)
};

// The fixture has no state of its own; the rows below supply everything.
class QuernOnTerminal : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(QuernOnTerminal, AsksAndDrawsOnTheTerminal) {
  const TerminalCase& c = GetParam();
  ScratchDir dir;
  // Input is piped in after half a second so the command is already waiting at its prompt. script
  // -e makes script's exit status the command's, -q drops script's own messages, and /dev/null
  // discards the typescript file.
  const std::string script = std::string(c.setup) + "; (sleep 0.5; printf '" + c.input +
                             "') | script -qec '" + c.command + "' /dev/null";
  const CommandResult r = Shell(script, dir.path());
  // Both streams are shown on a status mismatch, since the terminal's text arrives on r.out.
  EXPECT_EQ(r.status, c.status) << r.out << r.err;
  EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
  if (c.later) {
    // If shown is missing, the outer find returns npos and this search fails too.
    EXPECT_NE(r.out.find(c.later, r.out.find(c.shown)), std::string::npos) << r.out;
  }
  if (c.notShown) {
    EXPECT_EQ(r.out.find(c.notShown), std::string::npos) << r.out;
  }
  // Unlike CommandCase, a file here always has its content compared; this fixture has no check
  // that a file is absent.
  if (c.file) {
    EXPECT_EQ(FileText(dir / c.file), c.content);
  }
}

// QuietDrawsNothing gives an empty shown, which every output contains, so it relies on notShown
// "%" to prove that no progress line was drawn.
INSTANTIATE_TEST_SUITE_P(
    Runs, QuernOnTerminal,
    ::testing::Values(
        // Drawn from the start, and cleared at the end.
        TerminalCase{"ProgressLine", "true", "\"$Q\" x $A/plain.bh", "", 0,
                     "\r\033[K0%  0 B of 588.9 kB", nullptr, "docs/readme.txt", "read me\n"},
        TerminalCase{"ProgressLineCleared", "true", "\"$Q\" x $A/plain.bh; printf END", "", 0,
                     "\r\033[KEND", nullptr, nullptr, nullptr},
        // Writing draws it too, and clears it.
        TerminalCase{"WriterProgressLine", "printf 'some text' > a.txt",
                     "\"$Q\" a m.lzh a.txt; printf END", "", 0, "\r\033[K0%  0 B of 9 B  a.txt",
                     nullptr, nullptr, nullptr, "\r\033[KEND"},
        TerminalCase{"QuietDrawsNothing", "true", "\"$Q\" x -q $A/plain.bh", "", 0, "", "%",
                     "hello.txt", "hello world\n"},
        TerminalCase{"AnswerNoKeeps", "printf old > hello.txt", "\"$Q\" x $A/lha.lzh hello.txt",
                     "n\\n", 0, "exists; replace it with hello.txt? [y]es, [n]o, [a]ll, [N]one: ",
                     nullptr, "hello.txt", "old"},
        // The name of an entry comes as it is done with, before the next entry's question.
        TerminalCase{"VerboseNamesBeforeTheNextQuestion",
                     "mkdir docs; printf old > docs/readme.txt",
                     "\"$Q\" x -v $A/lha.lzh hello.txt docs/readme.txt", "n\\n", 0, "hello.txt\r\n",
                     nullptr, "docs/readme.txt", "old", "exists; replace it with docs/readme.txt?"},
        TerminalCase{"AnswerYesReplaces", "printf old > hello.txt", "\"$Q\" x $A/lha.lzh hello.txt",
                     "y\\n", 0, "[N]one: ", nullptr, "hello.txt", "hello world\n"},
        TerminalCase{"AnswerAllReplacesEvery",
                     "mkdir docs; printf old > hello.txt; printf old > docs/readme.txt",
                     "\"$Q\" x $A/lha.lzh hello.txt docs/readme.txt", "a\\n", 0,
                     "[N]one: ", nullptr, "docs/readme.txt", "read me\n"},
        TerminalCase{"AnswerNoneKeepsEvery",
                     "mkdir docs; printf old > hello.txt; printf old > docs/readme.txt",
                     "\"$Q\" x $A/lha.lzh hello.txt docs/readme.txt", "N\\n", 0,
                     "[N]one: ", nullptr, "docs/readme.txt", "old"},
        // The typed password is not echoed.
        TerminalCase{"PasswordPrompt", "true", "\"$Q\" p $A/secret.bh", "secret\\n", 0,
                     "Password for hello.txt: \r\nhello world", "secret", nullptr, nullptr},
        TerminalCase{"WrongPasswordAskedAgain", "true", "\"$Q\" t $A/secret.bh", "guess\\n\\n", 1,
                     "quern: hello.txt: wrong password", nullptr, nullptr, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quern::test
