// Name splitting, the input and output prompts, and the two file messages.
#include "front_end.h"
#include "host.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

struct SplitCase {
    const char *name, *dir, *base, *ext;
};

class SplitName : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitName, CutsEachPartToItsLimit) {
    const SplitCase &c = GetParam();
    NameParts p = split_name(c.name);
    EXPECT_EQ(p.dir, c.dir);
    EXPECT_EQ(p.base, c.base);
    EXPECT_EQ(p.ext, c.ext);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, SplitName,
    ::testing::Values(SplitCase{"c:\\fonts\\cmr10.gf", "c:\\fonts\\", "cmr10", ".gf"},
                      SplitCase{"verylongname.gf", "", "verylong", ".gf"},
                      SplitCase{"a.b.c", "", "a", ".b.c"}, SplitCase{"c:\\out", "c:\\", "out", ""},
                      SplitCase{"fonts/tfm/ecrm1000.tfm", "fonts/tfm/", "ecrm1000", ".tfm"},
                      SplitCase{"d:x.extension", "d:", "x", ".ext"},
                      SplitCase{"dir.d\\name", "dir.d\\", "name", ""}, SplitCase{"", "", "", ""},
                      // The extensions of METAFONT's and gftopk's files are kept whole.
                      SplitCase{"fonts/ecrm1000.600gf", "fonts/", "ecrm1000", ".600gf"},
                      SplitCase{"ecrmh.32768pk", "", "ecrmh", ".32768pk"},
                      SplitCase{"x.1234567gf", "", "x", ".123"},
                      SplitCase{"x.600tfm", "", "x", ".600"}));

struct ExtCase {
    const char *ext;
    bool bitmap;
};

TEST(TexBitmapExt, IsADotDigitsAndTheFormat) {
    const ExtCase cases[] = {{".600gf", true},    {".72pk", true},       {".1gf", true},
                             {".999999pk", true}, {".1000000gf", false}, {".gf", false},
                             {".600", false},     {".6a0gf", false},     {"600gf", false},
                             {".600GF", false},   {".600tfm", false},    {".600vf", false}};
    for (const ExtCase &c : cases)
        EXPECT_EQ(is_tex_bitmap_ext(c.ext), c.bitmap) << c.ext;
}

TEST(SplitName, DirectoryIsCutTo67) {
    std::string dir(70, 'd');
    NameParts p = split_name(dir + "\\x.gf");
    EXPECT_EQ(p.dir, dir.substr(0, 67));
    EXPECT_EQ(p.base, "x");
}

TEST(CharTables, PrintCharAndItsInverse) {
    EXPECT_EQ(print_char[127], ' ');
    EXPECT_EQ(print_char[126], '~');
    EXPECT_EQ(print_char[128], '?');
    EXPECT_EQ(print_char[0], '?');
    EXPECT_EQ(print_char[65], 'A');
    build_code_of_char();
    EXPECT_EQ(code_of_char[static_cast<unsigned char>('?')], 63);
    EXPECT_EQ(code_of_char[9], 32);
    EXPECT_EQ(code_of_char[200], 32);
    EXPECT_EQ(code_of_char[127], 32);
    EXPECT_EQ(code_of_char[static_cast<unsigned char>('a')], 'a');
}

// A run of the two front-end steps with a report of the state they leave.
void front_end_run() {
    RunObject<FrontEnd, front> names;
    if (!get_input_file(".gf")) {
        con_line("<no input>");
        return;
    }
    get_output_path(2);
    con_write("|" + std::to_string(front->option_count) + "|" + front->input_dir + "|" +
              front->input_name + "|" + front->input_ext + "|" + front->output_dir + "|");
}

struct FrontCase {
    std::vector<std::string> args;
    std::string input;
    std::string output;
};

void PrintTo(const FrontCase &c, std::ostream *os) {
    for (const std::string &a : c.args)
        *os << a << ' ';
    *os << "<" << c.input << ">";
}

void PrintTo(const SplitCase &c, std::ostream *os) {
    *os << c.name;
}

class FrontEndRun : public ::testing::TestWithParam<FrontCase> {};

TEST_P(FrontEndRun, SetsTheStateAndPromptsOnlyWithoutArguments) {
    const FrontCase &c = GetParam();
    HostSetup setup;
    setup.args = c.args;
    setup.input = c.input;
    EXPECT_EQ(host_run_in_memory(setup, front_end_run), 0);
    EXPECT_EQ(host_take_output(), c.output);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrontEndRun,
    ::testing::Values(
        // No arguments, empty answer: no output-path prompt.
        FrontCase{{}, "\n", "Input file [.gf]: <no input>\n"},
        // Standard input at its end reads as an empty answer.
        FrontCase{{}, "", "Input file [.gf]: <no input>\n"},
        FrontCase{{"-x", "-y", "cmr10"}, "", "|2||cmr10|.gf||"},
        // A single option: both prompts, as with no arguments.
        FrontCase{{"-x"},
                  "cmr10\r\nd:\\out\\\r\n",
                  "Input file [.gf]: Output path [.\\]: |1||cmr10|.gf|d:\\out\\|"},
        FrontCase{{"cmr10.gf", "d:\\out\\"}, "", "|0||cmr10|.gf|d:\\out\\|"},
        // A bare drive names its root, as designed.
        FrontCase{{"cmr10.gf", "d:"}, "", "|0||cmr10|.gf|d:|"},
        FrontCase{{"cmr10.gf", "out/"}, "", "|0||cmr10|.gf|out/|"},
        FrontCase{{"c:\\fonts\\verylongname.gf"}, "", "|0|c:\\fonts\\|verylong|.gf||"},
        // A "-" argument after the input name is an ordinary argument.
        FrontCase{{"a.pk", "-o\\"}, "", "|0||a|.pk|-o\\|"},
        // Empty output-path answer: the current directory.
        FrontCase{{}, "cmr10\n\n", "Input file [.gf]: Output path [.\\]: |0||cmr10|.gf||"}));

TEST(FrontEndRun, AnswersAreCutTo79AndTheRestOfTheLineDiscarded) {
    HostSetup setup;
    std::string long_line(100, 'x');
    setup.input = long_line + "\nout\\\n";
    EXPECT_EQ(host_run_in_memory(setup, front_end_run), 0);
    std::string out = host_take_output();
    EXPECT_NE(out.find("Output path [.\\]: |0||xxxxxxxx|.gf|out\\|"), std::string::npos) << out;
    // An argument is cut to 79 characters too: the extension of this one begins at the
    // 79th, so only its dot is left.
    HostSetup setup2;
    setup2.args = {std::string(78, 'x') + ".gf"};
    EXPECT_EQ(host_run_in_memory(setup2,
                                 [] {
                                     RunObject<FrontEnd, front> names;
                                     get_input_file(".tfm");
                                     con_write(front->input_name + "|" + front->input_ext);
                                 }),
              0);
    EXPECT_EQ(host_take_output(), "xxxxxxxx|.");
}

struct OutputPathCase {
    const char *path;
    int code;
    std::string output; // what front_end_run shows, or the refusal
};

// An output path that does not end in a separator names the directory of that name, or is
// refused: its last part is never dropped in favour of the parent or the current directory.
TEST(OutputPath, WithoutSeparatorNamesAnExistingDirectoryOrIsRefused) {
    const std::string refusal = " names no directory: end a directory with \"/\"\n";
    const OutputPathCase cases[] = {
        {"out", 0, "|0||cmr10|.gf|out\\|"},
        {"texmf/fonts/pk", 0, "|0||cmr10|.gf|texmf/fonts/pk\\|"},
        {"link", 0, "|0||cmr10|.gf|link\\|"},
        {"c:out", 0, "|0||cmr10|.gf|c:out\\|"},
        {".", 0, "|0||cmr10|.gf|.\\|"},
        {"out/", 0, "|0||cmr10|.gf|out/|"},
        {"missing/", 0, "|0||cmr10|.gf|missing/|"},
        {"missing", 4, "! Output path missing" + refusal},
        {"texmf/fonts/halva", 4, "! Output path texmf/fonts/halva" + refusal},
        {"file.gf", 4, "! Output path file.gf" + refusal},
        {"o*", 4, "! Output path o*" + refusal},
        {"x:", 0, "|0||cmr10|.gf|x:|"},
        // Only a letter makes a drive: "1:" would be a file name in the current directory.
        {"1:", 4, "! Output path 1:" + refusal},
    };
    for (const OutputPathCase &c : cases) {
        testing_support::TempDir dir;
        std::filesystem::create_directories("out");
        std::filesystem::create_directories("texmf/fonts/pk");
        std::filesystem::create_directory_symlink("out", "link");
        testing_support::write_text("file.gf", "a file");
        const auto before = testing_support::snapshot(".");
        HostSetup setup;
        setup.args = {"cmr10", c.path};
        EXPECT_EQ(host_run_in_memory(setup, front_end_run), c.code) << c.path;
        EXPECT_EQ(host_take_output(), c.output) << c.path;
        EXPECT_EQ(testing_support::snapshot("."), before) << c.path;
    }
}

// A program that answers --help and --version and otherwise goes on to its input prompt.
const ProgramInfo test_info = {.name = "Halvtest",
                               .banner = "This is Halvtest, Version 2.5/Quorin 9",
                               .usage = "Usage:  Halvtest [<xy> [<out>]]",
                               .summary = "Tests.\n",
                               .arguments = "  <xy>   the input\n",
                               .path_var = "XYfonts",
                               .default_path = ".",
                               .default_ext = ".xy",
                               .output_position = 2,
                               .about = ""};

void info_run() {
    answer_help_or_version(test_info);
    front_end_run();
}

const std::string version_text = "Halvtest, Version 2.5/Quorin 9\n"
                                 "No licence has been granted yet: all rights are reserved "
                                 "by the authors.\n";

struct InfoCase {
    std::vector<std::string> args;
    std::string first_line; // of the answer, or of the ordinary run that follows
};

void PrintTo(const InfoCase &c, std::ostream *os) {
    for (const std::string &a : c.args)
        *os << "'" << a << "' ";
}

class HelpAndVersion : public ::testing::TestWithParam<InfoCase> {};

// The console holds an answer that an ordinary run would read: an answer to --help or
// --version reads nothing and ends with exit code 0.
TEST_P(HelpAndVersion, AnswerOnlyAmongTheLeadingOptions) {
    const InfoCase &c = GetParam();
    // Directories of those names, so that an output path "--help" names one.
    testing_support::TempDir dir;
    std::filesystem::create_directory("--help");
    std::filesystem::create_directory("--version");
    HostSetup setup;
    setup.args = c.args;
    setup.input = "cmr10\n\n";
    EXPECT_EQ(host_run_in_memory(setup, info_run), 0);
    const std::string out = host_take_output();
    EXPECT_EQ(out.substr(0, out.find('\n')), c.first_line) << out;
    if (c.first_line.rfind("Halvtest, Version", 0) == 0) {
        EXPECT_EQ(out, version_text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HelpAndVersion,
    ::testing::Values(InfoCase{{"--help"}, "Usage:  Halvtest [<xy> [<out>]]"},
                      InfoCase{{"--version"}, "Halvtest, Version 2.5/Quorin 9"},
                      // After other options, and before the input name and the rest.
                      InfoCase{{"-x", "-", "--version", "cmr10", "out/"},
                               "Halvtest, Version 2.5/Quorin 9"},
                      // The first of the two is answered.
                      InfoCase{{"--help", "--version"}, "Usage:  Halvtest [<xy> [<out>]]"},
                      InfoCase{{"--version", "--help"}, "Halvtest, Version 2.5/Quorin 9"},
                      // Only the exact words count; anything else is skipped as before.
                      InfoCase{{"--helpme", "-help", "--Version"},
                               "Input file [.gf]: Output "
                               "path [.\\]: |3||cmr10|.gf||"},
                      // After the input name, or after an empty argument, it is a name.
                      InfoCase{{"cmr10", "--help"}, "|0||cmr10|.gf|--help\\|"},
                      InfoCase{{"", "--version"}, "Input file [.gf]: |0||cmr10|.gf|--version\\|"}));

TEST(HelpAndVersion, HelpNamesArgumentsVariablesAndManual) {
    HostSetup setup;
    setup.args = {"--help"};
    EXPECT_EQ(host_run_in_memory(setup, info_run), 0);
    EXPECT_EQ(host_take_output(),
              "Usage:  Halvtest [<xy> [<out>]]\n"
              "Tests.\n"
              "Arguments:\n"
              "  <xy>   the input\n"
              "  -...   leading arguments beginning with \"-\" are skipped, except --help\n"
              "         and --version, which print this text or the version and stop\n"
              "Environment: XYFONTS, TEXMF, TEMPFONTS (each also as NAME.HALVTEST);\n"
              "  TEXMFCNF, the directory of texmf.cnf (default: the current directory)\n"
              "texmf.cnf: XYfonts, TeXMF, tempfonts (each also as name.halvtest)\n"
              "Manual: man halvtest (docs/man/halvtest.1 in the sources)\n");
}

TEST(FileMessages, NameTheFileAndStopWithCodeFour) {
    HostSetup setup;
    EXPECT_EQ(host_run_in_memory(setup, [] { fail_not_found("cmr10.vf"); }), 4);
    EXPECT_EQ(host_take_output(), "! File cmr10.vf not found\n");
    EXPECT_EQ(host_run_in_memory(setup, [] { fail_cannot_create("d:\\out\\x.gf"); }), 4);
    EXPECT_EQ(host_take_output(), "! Unable to open output file d:\\out\\x.gf\n");
}

TEST(Environment, UpperCaseLookupAndEmptyIsUnset) {
    HostSetup setup;
    setup.env = {{"TEMPFONTS.HALVORA", "d:\\t"}, {"TEXMF", ""}};
    host_use_memory(setup);
    std::string value;
    EXPECT_TRUE(host_getenv("tempfonts.halvora", value));
    EXPECT_EQ(value, "d:\\t");
    EXPECT_FALSE(host_getenv("TeXMF", value));
    EXPECT_FALSE(host_getenv("missing", value));
}

} // namespace
