/*
 * Feeds one list of value types through a macro parameter, so that code needed once per type is
 * written once. A user defines a macro of two parameters, passes its name as X and undefines it
 * afterwards; each entry then becomes one definition or one statement. The descriptor definitions
 * and the list in query_classes() expand the same entries, so a type added here reaches them
 * together.
 */
#pragma once
// The value types that query literals and literal sets exist for, in the
// order their classes are registered, with the spelling of each type inside
// the class ids "trel::Constant<...>" and "trel::SequenceType<...>".
// X(type, spelling) is applied to each.

#include <string>

#include "rfx/objects/obj_id.h"

// The entries carry no separator, so the macro passed as X must end its own expansion with a
// semicolon. The spelling is a string literal that joins its neighbours: "trel::Constant<" "signed
// int" ">" becomes "trel::Constant<signed int>". char, signed char and unsigned char are three
// distinct types in C++, so none of them repeats another's specialization.
#define TREL_QUERY_LITERAL_TYPES(X)                                                                          \
    X(bool, "bool")                                                                                          \
    X(char, "char")                                                                                          \
    X(signed char, "signed char")                                                                            \
    X(unsigned char, "unsigned char")                                                                        \
    X(wchar_t, "wchar_t")                                                                                    \
    X(short, "signed short")                                                                                 \
    X(unsigned short, "unsigned short")                                                                      \
    X(int, "signed int")                                                                                     \
    X(unsigned int, "unsigned int")                                                                          \
    X(long, "signed long")                                                                                   \
    X(unsigned long, "unsigned long")                                                                        \
    X(long long, "signed long long")                                                                         \
    X(unsigned long long, "unsigned long long")                                                              \
    X(float, "float")                                                                                        \
    X(double, "double")                                                                                      \
    X(long double, "long double")                                                                            \
    X(std::string, "std::string")                                                                            \
    X(std::wstring, "std::wstring")                                                                          \
    X(::trel::obj_id, "__KMV_NS__::obj_id")
