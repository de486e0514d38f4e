#pragma once
#include <QByteArray>
#include <QString>

namespace velquarin {

// SumUp's card-reader SDK ships for Android and iOS only; no desktop has it,
// Linux included. Without it no SumUp payment can take money here.
inline bool sumUpSdkAvailable() { return false; }

// Development only: "1" in VELQUARIN_SUMUP_SIMULATION lets a SumUp payment
// succeed without a reader (and without money). Off unless set.
inline bool sumUpSimulationSwitchedOn()
{
    return qEnvironmentVariable("VELQUARIN_SUMUP_SIMULATION") == QLatin1String("1");
}

}  // namespace velquarin
