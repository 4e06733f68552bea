#include "records/batch_settings.h"

#include <QCryptographicHash>
#include <QByteArray>

#include "protocol/parameter_display.h"
#include "protocol/settings_parameters.h"

namespace {

// The parameter's text as its page shows it; empty when the instrument did
// not send it.
std::string Shown(const InstrumentSettings& s, uint8_t code) {
  const SettingsParameter* p = FindSettingsParameter(code);
  if (p == nullptr || !IsPresent(*p, s)) return {};
  return ShownParameterText(*p, s, ShownPlaces(*p, s));
}

}  // namespace

BatchSettings BatchSettingsOf(const InstrumentSettings& s) {
  BatchSettings batch;
  batch.scaleFactor = Shown(s, 'G');
  batch.decimalPlaces = Shown(s, 'H');
  batch.prebatch = Shown(s, 'J');
  if (s.batchCorrectionPresent != 0) {
    batch.correction = s.batchCorrectionMode == 1 ? "Auto " + Shown(s, 'M') : "Off";
  }
  // Every parameter as shown, or marked absent: the same settings give the
  // same digest, whichever program read them.
  QByteArray all;
  for (const SettingsParameter& p : SettingsParameters()) {
    all += static_cast<char>(p.code);
    all += IsPresent(p, s) ? "=" + QByteArray::fromStdString(ShownParameterText(p, s, ShownPlaces(p, s))) : "-";
    all += '\n';
  }
  batch.digest = QCryptographicHash::hash(all, QCryptographicHash::Sha256).toHex().toStdString();
  return batch;
}
