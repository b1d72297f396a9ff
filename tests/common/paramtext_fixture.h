// The default parameter texts kept as fixtures in tests/data/paramtext.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace vexkit_test {

inline std::string paramTextFixture(const std::string& name)
{
    std::ifstream in(std::string(VEXKIT_TEST_DATA_DIR) + "/paramtext/" + name, std::ios::binary);
    EXPECT_TRUE(in) << "missing fixture " << name;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace vexkit_test
