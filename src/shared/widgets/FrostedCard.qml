import QtQuick
import Velquarin

// The card of the sign-in screens. Over a header image it shows a blurred
// copy of the background behind it (a strongly downscaled, smoothed texture
// of the same area).
Rectangle {
    id: card
    property Item backdrop: null
    property bool frosted: false
    radius: AppTheme.cardRadius + 8
    color: frosted ? Qt.rgba(AppTheme.card.r, AppTheme.card.g, AppTheme.card.b, 0.78) : AppTheme.card
    border.color: frosted ? Qt.rgba(1, 1, 1, 0.18) : AppTheme.cardBorder
    clip: true

    ShaderEffectSource {
        anchors.fill: parent
        z: -1
        visible: card.frosted && card.backdrop !== null
        sourceItem: card.backdrop
        // Re-read whenever the card moves or resizes.
        sourceRect: {
            void card.x, card.y, card.width, card.height
            return card.backdrop ? card.mapToItem(card.backdrop, 0, 0, card.width, card.height) : Qt.rect(0, 0, 0, 0)
        }
        textureSize: Qt.size(Math.max(1, card.width / 24), Math.max(1, card.height / 24))
        smooth: true
        live: true
        opacity: 0.9
    }
}
