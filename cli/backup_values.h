#pragma once
// What the values of a backup stand for. kessor-cli writes each value as
// the instrument holds it: a value field as its exact decimal text, a
// digit or flag as a whole number. Backups of earlier versions printed
// value fields with "%f" from single precision ("1234.567017" for a field
// holding 1234.567); they are read as the field value they stood for where
// that can be told.

#include <optional>
#include <string>
#include <string_view>

#include "protocol/decimal_field.h"
#include "protocol/instrument_settings.h"
#include "protocol/settings_parameters.h"

// The value field's value in ExactFieldText's form: the text itself when
// the field's eight digits hold it; for "%f" text that they do not, the
// one value of at most eight digits that prints so. Nothing when the text
// is not a number, or no value or several values print as it.
std::optional<std::string> BackupFieldValue(std::string_view text);

// A digit or flag: the whole number the text stands for ("5", "05",
// "5.0"); nothing for other text, fractions or negative numbers.
std::optional<int> BackupDigit(std::string_view text);

// How the parameter's field lays out its digits: scale factors and digital
// scaling from byte 0, quantities ending in byte 5.
FieldLayout LayoutOf(const SettingsParameter& p);

// The value as a text to compare by value (SameDecimal): value fields as
// BackupFieldValue reads them, digits as whole numbers, anything else as
// it is.
std::string ComparableValue(char code, const std::string& text);

// A value field that holds no number, for people: its digit bytes, point
// and sign characters, with bytes that are not printable as \xNN.
std::string DescribeField(const ValueBytes& field);
