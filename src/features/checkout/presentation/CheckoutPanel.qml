import QtQuick
import Velquarin

// A bordered, rounded panel of the checkout.
Rectangle {
    radius: AppTheme.cardRadius
    color: AppTheme.card
    border.color: AppTheme.cardBorder
    clip: true
}
