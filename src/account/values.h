// How `qv status` prints the service's figures: JSON values in their
// natural text form, and byte counts for people.
#pragma once

#include <string>

#include "json/json.h"

namespace account {

// A number in its shortest decimal form that reads back as the same value
// (3, 2.5), in exponent form below 1e-4 and from one million up (1e+06).
std::string numberText(double f);

// A JSON value as %v prints it: numbers as numberText, true/false, text
// unchanged, and "<nil>" for null or a missing value (nullptr).
std::string valueText(const json::Value* v);

// A byte count with one decimal and a unit by 1000s up to TB; "unlimited"
// below zero; anything that is not a number as valueText prints it.
std::string byteCountText(const json::Value* v);

}  // namespace account
