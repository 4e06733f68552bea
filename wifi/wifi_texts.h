#pragma once
// What the six texts of the Wi-Fi setup may hold. The settings file and the
// instrument keep one byte per character, and every Wi-Fi command ends at a
// carriage return: a text is taken only when each character is a Latin-1
// character other than a control character.

#include <QString>
#include <string>

// Why the text of the field with the given label cannot be saved or sent;
// empty when it can.
std::u16string WifiTextProblem(const QString& fieldLabel, const QString& text);

// Why the port text cannot be saved: it must be a decimal number from
// kLowestNetPort to kHighestNetPort; empty when it can.
std::u16string PortProblem(const QString& fieldLabel, const QString& text);
