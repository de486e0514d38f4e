import QtQuick
import QtQuick.Controls
import Velquarin

// The loading indicator in the middle of loading pages.
BusyIndicator {
    running: visible
}
