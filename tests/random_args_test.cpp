// Argument lists a script might produce, at random: whatever comes in, status 0 means
// exactly the image asked for and nothing on stderr, and any other status means an
// empty stdout and one report. A second, plainly written reading of the grammar says
// which outcome each list must have.
//
// The seed is printed with any failure; BLANKPBM_SEED=<seed> replays it.
#include "run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <random>

namespace {

std::string lowered(std::string text) {
    for (char &c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The keyword a first argument selects, if any.
std::optional<fill> keyword(std::string arg) {
    if (arg.rfind("--", 0) == 0) arg.erase(0, 1);
    const std::pair<std::string, fill> keywords[] = {{"-white", fill::white},
                                                     {"-black", fill::black},
                                                     {"-gray", fill::gray},
                                                     {"-grey", fill::gray}};
    for (const auto &[word, kind] : keywords)
        if (arg.size() >= 2 && arg.size() <= word.size() &&
            word.compare(0, arg.size(), lowered(arg)) == 0)
            return kind;
    return std::nullopt;
}

// The value "%d" reads, when it reads one that fits an int.
std::optional<long long> number(const std::string &arg) {
    std::size_t i = arg.find_first_not_of(" \t\n\v\f\r");
    if (i == std::string::npos) return std::nullopt;
    bool negative = false;
    if (arg[i] == '+' || arg[i] == '-') negative = arg[i++] == '-';
    const std::size_t digits_start = i;
    long long value = 0;
    for (; i < arg.size() && arg[i] >= '0' && arg[i] <= '9'; ++i) {
        value = value * 10 + (arg[i] - '0');
        if (value > 2147483648LL) return std::nullopt;
    }
    if (i == digits_start) return std::nullopt;
    value = negative ? -value : value;
    if (value > 2147483647LL) return std::nullopt;
    return value;
}

struct outcome {
    int status;
    std::string err;
    long long cols = 0, rows = 0;
    fill kind = fill::white;
    bool plain = false;
};

outcome expected(std::vector<std::string> args) {
    // -plain and -quiet, with one dash or two, are taken out wherever they stand.
    bool plain = false;
    for (auto arg = args.begin(); arg != args.end();)
        if (*arg == "-plain" || *arg == "--plain") {
            plain = true;
            arg = args.erase(arg);
        } else if (*arg == "-quiet" || *arg == "--quiet") {
            arg = args.erase(arg);
        } else {
            ++arg;
        }
    std::size_t next = 0;
    fill kind = fill::white;
    if (!args.empty() && args[0].size() >= 2 && args[0][0] == '-') {
        const std::optional<fill> k = keyword(args[0]);
        if (!k) return {1, usage};
        kind = *k;
        next = 1;
    }
    if (next + 2 != args.size()) return {1, usage};
    const std::optional<long long> cols = number(args[next]);
    const std::optional<long long> rows = number(args[next + 1]);
    if (!cols || !rows) return {1, usage};
    if (*rows < 1)
        return {1, "blankpbm: Number of rows must be positive.  You specified " +
                       std::to_string(*rows) + ".\n"};
    if (*cols < 1)
        return {1, "blankpbm: Number of columns must be positive.  You specified " +
                       std::to_string(*cols) + ".\n"};
    return {0, "", *cols, *rows, kind, plain};
}

std::string random_argument(std::mt19937 &random) {
    // clang-format off
    static const std::vector<std::string> words = [] {
        std::vector<std::string> listed = {
            "-white", "-w", "-wh", "-WHITE", "--white", "-black", "-b", "-BL", "--black",
            "-gray", "-g", "-gr", "-grey", "-gre", "-GrEy", "--grey", "-blackx", "-x",
            "-", "--", "---black", "-whitee", "-gray ", "", " ", "+", "-+3", "0x10", "1e3",
            "\t", "\xef\xbc\x95", "-plain", "--plain", "-Plain", "---plain", "-plai",
            "-quiet", "--quiet", "-quie", "-QUIET"};
        listed.push_back(std::string(1, '\0') + "5");
        listed.push_back("-" + std::string(4000, 'g'));
        return listed;
    }();
    static const std::vector<std::string> numbers = [] {
        std::vector<std::string> listed = {
            "0", "1", "2", "3", "7", "8", "9", "15", "16", "17", "33", "64", "65", "-1",
            "-2", "2147483647", "2147483648", "-2147483648", "-2147483649", "4294967297",
            "4294967296", "99999999999999999999"};
        listed.push_back(std::string(3000, '0') + "7");
        listed.push_back(std::string(3000, '9'));
        return listed;
    }();
    static const std::vector<std::string> before = {"", "", "", " ", "\t", "\n ", "+", "-", "+-"};
    static const std::vector<std::string> after = {"", "", "", "px", " ", ".5", "x9", "-", "\n"};
    // clang-format on
    auto pick = [&random](const std::vector<std::string> &from) {
        return from[std::uniform_int_distribution<std::size_t>(0,
                                                               from.size() - 1)(random)];
    };
    switch (random() % 4) {
    case 0:
        return pick(words);
    case 1:
        return pick(numbers);
    default:
        return pick(before) + pick(numbers) + pick(after);
    }
}

std::vector<std::string> random_arguments(std::mt19937 &random) {
    std::vector<std::string> args;
    if (random() % 2 == 0) {
        // Shaped like a real call, so that many lists succeed.
        if (random() % 2 == 0) args.push_back(random_argument(random));
        args.push_back(std::to_string(random() % 70));
        args.push_back(std::to_string(random() % 9));
        if (random() % 4 == 0) args[random() % args.size()] = random_argument(random);
        return args;
    }
    const std::size_t count = random() % 6;
    for (std::size_t i = 0; i < count; ++i)
        args.push_back(random_argument(random));
    return args;
}

// 3000 lists in three shards, each of its own seed, which ctest runs side by side;
// a shard stops at 20 s (a sanitized build starts each process slowly).
class random_argument_lists : public testing::TestWithParam<int> {};

TEST_P(random_argument_lists, every_list_gives_its_image_or_one_report) {
    const char *given = std::getenv("BLANKPBM_SEED");
    const unsigned seed = given != nullptr
                              ? static_cast<unsigned>(std::strtoul(given, nullptr, 10))
                              : std::random_device{}();
    std::mt19937 random(seed);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int ran = 0;
    for (int i = 0; i < 1000 && std::chrono::steady_clock::now() < deadline; ++i) {
        const std::vector<std::string> args = random_arguments(random);
        const outcome want = expected(args);
        // Huge images are left to the tests of size; they would only take time here.
        if (want.status == 0 && want.cols * want.rows > 1000000) continue;
        const run_result got = run_blankpbm(args);
        ++ran;
        std::string shown;
        for (const std::string &arg : args) {
            shown.append(" '").append(arg, 0, 40);
            shown.append(arg.size() > 40 ? "...'" : "'");
        }
        SCOPED_TRACE("BLANKPBM_SEED=" + std::to_string(seed) + ", case " +
                     std::to_string(i) + ": blankpbm" + shown);
        ASSERT_EQ(got.status, want.status) << describe(got);
        ASSERT_EQ(got.err, want.err);
        const int cols = static_cast<int>(want.cols), rows = static_cast<int>(want.rows);
        if (want.status == 0)
            ASSERT_TRUE(
                same_bytes(got.out, (want.plain ? expected_plain(cols, rows, want.kind)
                                                : expected_raw(cols, rows, want.kind))));
        else
            ASSERT_EQ(got.out_size, 0u);
    }
    std::printf("seed %u: %d argument lists run\n", seed, ran);
    // A floor that only a generator gone wrong misses; a slow machine (a sanitized
    // build starts each process slowly) may stop at its deadline well short of 1000.
    EXPECT_GT(ran, 20);
}

INSTANTIATE_TEST_SUITE_P(shard, random_argument_lists, testing::Values(1, 2, 3));

} // namespace
