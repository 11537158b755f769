// The main of every test program. The cases of a whole folder run in one
// process, so what one case sets for itself must not reach the next: the
// clock is given back after each case, whatever the case did.
#include <gtest/gtest.h>

#include "core/clock.h"

namespace {

class ClockBack : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { qmk::setClockForTest(std::nullopt); }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ClockBack);
    return RUN_ALL_TESTS();
}
