// The command line: what each argument list gives, and every way it can be wrong.
#include "run.h"

#include <gtest/gtest.h>

namespace {

const std::string rows_message =
    "blankpbm: Number of rows must be positive.  You specified ";
const std::string cols_message =
    "blankpbm: Number of columns must be positive.  You specified ";

// Cases are named by their arguments in a failure report.
void print_args(const std::vector<std::string> &args, std::ostream *os) {
    *os << "blankpbm";
    for (const std::string &arg : args)
        *os << " '" << arg << "'";
}

struct failure_case {
    std::vector<std::string> args;
    std::string message;
};

void PrintTo(const failure_case &c, std::ostream *os) {
    print_args(c.args, os);
}

class command_line_failure : public testing::TestWithParam<failure_case> {};

TEST_P(command_line_failure, reports_and_writes_nothing) {
    const run_result result = run_blankpbm(GetParam().args);
    EXPECT_EQ(result.status, 1) << describe(result);
    EXPECT_EQ(result.err, GetParam().message);
    EXPECT_EQ(result.out_size, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    all, command_line_failure,
    testing::Values(
        // No arguments, or too few.
        failure_case{{}, usage}, failure_case{{"5"}, usage},
        failure_case{{"-gray"}, usage}, failure_case{{"-gray", "5"}, usage},
        failure_case{{"-w"}, usage},
        // A first argument that begins with '-' and matches no keyword.
        failure_case{{"-x", "3", "2"}, usage}, failure_case{{"-blackx", "3", "2"}, usage},
        failure_case{{"-3", "5"}, usage}, failure_case{{"--", "3", "2"}, usage},
        failure_case{{"---black", "3", "2"}, usage},
        failure_case{{"-bl-", "3", "2"}, usage},
        // A lone "-" is no keyword: it is read as the width and does not convert.
        failure_case{{"-", "3", "2"}, usage}, failure_case{{"-", "3"}, usage},
        // Numbers that do not convert.
        failure_case{{"abc", "3"}, usage}, failure_case{{"3", "abc"}, usage},
        failure_case{{"", "3"}, usage}, failure_case{{"3", ""}, usage},
        failure_case{{"+", "3"}, usage}, failure_case{{"3", " "}, usage},
        failure_case{{"-white", "-black", "3", "2"}, usage},
        // Outside the int range: no conversion rather than a wrapped value.
        failure_case{{"4294967297", "1"}, usage},
        failure_case{{"2147483648", "1"}, usage},
        failure_case{{"1", "-2147483649"}, usage},
        failure_case{{"1", "99999999999999999999999"}, usage},
        // Arguments left over.
        failure_case{{"3", "2", "-black"}, usage}, failure_case{{"3", "2", "1"}, usage},
        failure_case{{"-gray", "3", "2", ""}, usage},
        // Out of range: rows are checked first.
        failure_case{{"0", "5"}, cols_message + "0.\n"},
        failure_case{{"-7", "5"}, usage}, // examined as a keyword first
        failure_case{{"-white", "-7", "5"}, cols_message + "-7.\n"},
        failure_case{{"5", "-2"}, rows_message + "-2.\n"},
        failure_case{{"0", "0"}, rows_message + "0.\n"},
        failure_case{{"-white", "-5", "0"}, rows_message + "0.\n"},
        failure_case{{"1", "-2147483648"}, rows_message + "-2147483648.\n"},
        failure_case{{"-g", "-2147483648", "1"}, cols_message + "-2147483648.\n"},
        // -quiet silences no error.
        failure_case{{"-quiet", "5"}, usage}, failure_case{{"-quiet", "-quiet"}, usage},
        failure_case{{"0", "5", "-quiet"}, cols_message + "0.\n"},
        failure_case{{"-b", "--quiet", "5", "-2"}, rows_message + "-2.\n"}));

struct success_case {
    std::vector<std::string> args;
    fill kind;
};

void PrintTo(const success_case &c, std::ostream *os) {
    print_args(c.args, os);
}

class command_line_success : public testing::TestWithParam<success_case> {};

TEST_P(command_line_success, writes_the_image) {
    const run_result result = run_blankpbm(GetParam().args);
    EXPECT_EQ(result.status, 0) << describe(result);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, expected_raw(3, 2, GetParam().kind));
}

INSTANTIATE_TEST_SUITE_P(
    all, command_line_success,
    testing::Values(
        // Keywords, their abbreviations down to two characters, any
        // case, one extra dash; "-g" is gray, tried before grey.
        success_case{{"3", "2"}, fill::white},
        success_case{{"-white", "3", "2"}, fill::white},
        success_case{{"-w", "3", "2"}, fill::white},
        success_case{{"-WHI", "3", "2"}, fill::white},
        success_case{{"--white", "3", "2"}, fill::white},
        success_case{{"-black", "3", "2"}, fill::black},
        success_case{{"-b", "3", "2"}, fill::black},
        success_case{{"-BL", "3", "2"}, fill::black},
        success_case{{"--black", "3", "2"}, fill::black},
        success_case{{"--b", "3", "2"}, fill::black},
        success_case{{"-gray", "3", "2"}, fill::gray},
        success_case{{"-g", "3", "2"}, fill::gray},
        success_case{{"-gr", "3", "2"}, fill::gray},
        success_case{{"-gre", "3", "2"}, fill::gray},
        success_case{{"-grey", "3", "2"}, fill::gray},
        success_case{{"-GrEy", "3", "2"}, fill::gray},
        success_case{{"--gray", "3", "2"}, fill::gray},
        // Numbers read as "%d" reads them.
        success_case{{"3px", "2"}, fill::white}, success_case{{"+3", "2"}, fill::white},
        success_case{{" \t3", "\n2"}, fill::white},
        success_case{{"0003", "2.9"}, fill::white},
        success_case{{"-b", "+03x", "2 rows"}, fill::black},
        // -quiet is taken out wherever it stands, and changes nothing.
        success_case{{"-quiet", "-gray", "3", "2"}, fill::gray},
        success_case{{"-black", "3", "--quiet", "2"}, fill::black},
        success_case{{"3", "2", "-quiet", "-quiet"}, fill::white}));

} // namespace
