#pragma once

#include "genome/Controls.h"
#include "plugin/Parameters.h"

#include <gtest/gtest.h>

namespace test
{
// Every field of two control records, compared through the parameter table that names them.
inline void expectSameControls (const kav::Controls& expected, const kav::Controls& actual)
{
    for (const auto& p : kav::parameterTable())
    {
        if (p.field.exists())
        {
            EXPECT_EQ (kav::fieldValue (actual, p.field), kav::fieldValue (expected, p.field)) << "\"" << p.id << "\"";
        }
    }
}
} // namespace test
