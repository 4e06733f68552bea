#include "records/batch_settings.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <string>

#include "protocol/frames.h"
#include "protocol/parameter_display.h"
#include "protocol/settings_parameters.h"

namespace {

// The parameter's text as its page shows it; empty when the instrument did
// not send it.
std::string Shown(uint8_t code, const InstrumentSettings& s) {
  const SettingsParameter* p = FindSettingsParameter(code);
  if (!p || !IsPresent(*p, s)) return {};
  return ShownParameterText(*p, s, ShownPlaces(*p, s));
}

// Every parameter present, one line each ("G=1.00000"), as the pages show
// them: the block has no raw form left once read, and the shown texts are
// what an operator compares. The same settings give the same digest in
// every program.
std::string Digest(const InstrumentSettings& s) {
  std::string all;
  for (const SettingsParameter& p : SettingsParameters()) {
    if (!IsPresent(p, s)) continue;
    all += static_cast<char>(p.code);
    all += '=';
    all += ShownParameterText(p, s, ShownPlaces(p, s));
    all += '\n';
  }
  const QByteArray hash = QCryptographicHash::hash(QByteArray::fromStdString(all), QCryptographicHash::Sha256);
  return hash.toHex().toStdString();
}

}  // namespace

BatchSettings BatchSettingsOf(const InstrumentSettings& s) {
  BatchSettings b;
  if (!s.loaded) return b;
  b.scaleFactor = Shown(param::kBatchScale, s);
  b.decimalPlaces = Shown(param::kBatchDecimals, s);
  b.prebatch = Shown(param::kPrebatch, s);
  if (s.batchCorrectionPresent) {
    const std::string value = Shown(param::kCorrectionValue, s);
    b.correction = s.batchCorrectionMode == 1 ? "Auto" : "Off";
    if (!value.empty()) b.correction += " " + value;
  }
  b.digest = Digest(s);
  return b;
}
