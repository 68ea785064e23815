#include "toolbox/textline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace craq {
namespace {

// The leading number of a word as a 32-bit strtol reads it.
TEST(Textline_strtol32, leadingNumberSaturatingAt32Bits) {
    const struct {
        const char *word;
        int32_t value;
    } cases[] = {
        {"12", 12},
        {"  -7", -7},
        {"+3", 3},
        {"2x", 2},
        {"1.9", 1},
        {"abc", 0},
        {"", 0},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"-2147483649", -2147483647 - 1},
        {"99999999999999999999999", 2147483647},
        {"-99999999999999999999999", -2147483647 - 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(strtol32(c.word), c.value);
    }
}

// Whole lines, however long, without their newlines; a last line without
// a newline counts, an empty file gives none.
TEST(Textline_readTextLine, wholeLinesToTheEnd) {
    const std::string longPath(5000, 'p');
    const struct {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"\n", {""}},
        {"a b\n\nc", {"a b", "", "c"}},
        {longPath + " 2\n" + "x\r\n", {longPath + " 2", "x\r"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20));
        std::FILE *fp = std::tmpfile();
        ASSERT_NE(fp, nullptr);
        std::fwrite(c.text.data(), 1, c.text.size(), fp);
        std::rewind(fp);
        std::vector<std::string> got;
        std::string line = "stale";
        while (readTextLine(fp, &line)) got.push_back(line);
        std::fclose(fp);
        EXPECT_EQ(got, c.lines);
    }
}

}  // namespace
}  // namespace craq
