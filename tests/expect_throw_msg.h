#pragma once

#include <gtest/gtest.h>

#include <string>

// Asserts that a statement throws ExceptionType with exactly the given message.
#define EXPECT_THROW_MSG(statement, ExceptionType, message)                                       \
    do {                                                                                          \
        try {                                                                                     \
            statement;                                                                            \
            ADD_FAILURE() << "expected " #ExceptionType " from " #statement;                      \
        } catch (const ExceptionType& e) {                                                        \
            EXPECT_EQ(std::string(e.what()), std::string(message));                               \
        }                                                                                         \
    } while (false)
