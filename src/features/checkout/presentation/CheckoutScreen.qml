import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velquarin

// "/checkout/<branch>/<user>/<section>/<seat>": paying the cart of one seat,
// or a split part of it. Wide (800 px and more): the actions column beside
// the receipt preview; narrow: the preview above a bottom panel.
//
// The page declares the screen's shell (route, view, pay action, way back)
// and one part per panel over the shell's core; each view gets only its own
// part.
ScreenPage {
    id: page
    title: "Kasse"
    objectName: "checkoutScreen"
    screenState: checkoutState

    readonly property bool wide: width >= 800
    readonly property var args: route && route.arguments ? route.arguments : ({})

    CheckoutScreenState {
        id: checkoutState
        branchId: page.args.branch || ""
        seatId: page.args.seatId || ""
        isSplit: page.args.split === true
        expectedUpdatedAt: page.args.expectedUpdatedAt || ""
        onTipDialogRequested: (amount) => tipDialog.ask(amount)
    }
    CheckoutBillPart { id: billPart; objectName: "checkoutBill"; core: checkoutState.core }
    CheckoutPaymentMethodsPart { id: methodsPart; objectName: "checkoutMethods"; core: checkoutState.core }
    CheckoutSplitPart { id: splitPart; objectName: "checkoutSplit"; core: checkoutState.core }
    CheckoutVouchersPart { id: vouchersPart; objectName: "checkoutVouchers"; core: checkoutState.core }
    CheckoutDiscountPart { id: discountPart; objectName: "checkoutDiscount"; core: checkoutState.core }
    CheckoutCustomerPart { id: customerPart; objectName: "checkoutCustomer"; core: checkoutState.core }
    CheckoutPaymentStatusPart { id: statusPart; objectName: "checkoutPaymentStatus"; core: checkoutState.core }

    focus: true
    Keys.onBackPressed: (event) => { event.accepted = true; checkoutState.back() }
    Keys.onEscapePressed: (event) => { event.accepted = true; checkoutState.back() }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        CheckoutHeader {
            Layout.fillWidth: true
            screen: checkoutState
            amountDueText: billPart.amountDueText
        }

        Item {
            id: body
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                objectName: "checkoutLoading"
                anchors.centerIn: parent
                visible: checkoutState.view === CheckoutScreenState.Loading
                running: visible
                Accessible.name: "Wird geladen"
            }

            // The loads keep failing: they go on behind this view.
            ColumnLayout {
                objectName: "checkoutTrouble"
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 420)
                visible: checkoutState.view === CheckoutScreenState.Trouble
                spacing: 16
                MaterialIcon { Layout.alignment: Qt.AlignHCenter; name: "cloud_off"; size: 64; color: AppTheme.error }
                Label {
                    Layout.fillWidth: true
                    text: checkoutState.troubleText
                    wrapMode: Text.WordWrap
                    horizontalAlignment: Text.AlignHCenter
                }
                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 12
                    Button {
                        objectName: "checkoutRetry"
                        text: "Erneut versuchen"
                        highlighted: true
                        Material.accent: AppTheme.buttonFill
                        Accessible.name: text
                        onClicked: checkoutState.retryLoad()
                    }
                    Button {
                        objectName: "checkoutTroubleBack"
                        text: "Zurück"
                        flat: true
                        Accessible.name: text
                        onClicked: checkoutState.back()
                    }
                }
            }

            ColumnLayout {
                objectName: "checkoutError"
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 420)
                visible: checkoutState.view === CheckoutScreenState.Error
                spacing: 16
                MaterialIcon { Layout.alignment: Qt.AlignHCenter; name: "error_outline"; size: 64; color: AppTheme.error }
                Label {
                    objectName: "checkoutErrorText"
                    Layout.fillWidth: true
                    text: checkoutState.errorText
                    wrapMode: Text.WordWrap
                    horizontalAlignment: Text.AlignHCenter
                }
                Button {
                    objectName: "checkoutErrorBack"
                    Layout.alignment: Qt.AlignHCenter
                    text: "Zurück"
                    flat: true
                    Accessible.name: text
                    background: Rectangle { radius: AppTheme.buttonRadius; color: "transparent"; border.color: AppTheme.cardBorder }
                    onClicked: checkoutState.back()
                }
            }

            CheckoutProcessingCard {
                anchors.centerIn: parent
                visible: checkoutState.view === CheckoutScreenState.Processing
                status: statusPart.processingStatus
                cardBookingOpen: statusPart.cardBookingOpen
                cardSaleUnclear: statusPart.cardSaleUnclear
                canReverse: statusPart.canReverseCard
                canBookChargedLines: statusPart.canBookChargedLines
                reportedReceiptNumber: statusPart.cardReceiptNumber
                amountUnread: statusPart.cardAmountUnread
                reversalQuestion: checkoutState.reversalQuestion
                onRebookRequested: (receiptNumber, slipAmount) => checkoutState.rebookCardPayment(receiptNumber, slipAmount)
                onReverseRequested: (receiptNumber) => checkoutState.reverseCardPayment(receiptNumber)
                onNotChargedRequested: checkoutState.markCardNotCharged()
                onChargedLinesRequested: checkoutState.bookChargedLines()
                onReversalConfirmed: checkoutState.confirmReversal()
                onReversalCancelled: checkoutState.cancelReversal()
            }

            CheckoutSuccessView {
                anchors.fill: parent
                visible: checkoutState.view === CheckoutScreenState.Success
                status: statusPart
                onBackRequested: checkoutState.back()
            }

            // Wide: actions (4 parts) | receipt preview (6 parts).
            RowLayout {
                objectName: "checkoutWide"
                anchors.fill: parent
                anchors.margins: 16
                spacing: 16
                visible: checkoutState.view === CheckoutScreenState.Checkout && page.wide
                CheckoutPanel {
                    Layout.fillHeight: true
                    Layout.preferredWidth: (body.width - 48) * 0.4
                    // The panels scroll; the receipt buttons stay at the foot
                    // of the card however many panels are open.
                    ColumnLayout {
                        anchors.fill: parent
                        anchors.margins: 16
                        spacing: 12
                        Flickable {
                            objectName: "checkoutWideScroll"
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            contentHeight: wideActions.implicitHeight
                            clip: true
                            CheckoutActions {
                                id: wideActions
                                width: parent.width
                                withButtons: false
                                screen: checkoutState
                                methods: methodsPart
                                split: splitPart
                                vouchers: vouchersPart
                                discount: discountPart
                                customer: customerPart
                            }
                        }
                        CheckoutActionButtons {
                            objectName: "checkoutWideButtons"
                            Layout.fillWidth: true
                            screen: checkoutState
                            onSendRequested: sendDialog.open()
                        }
                    }
                }
                CheckoutPanel {
                    Layout.fillHeight: true
                    Layout.fillWidth: true
                    ReceiptPreview {
                        anchors.fill: parent
                        anchors.margins: 16
                        bill: billPart
                    }
                }
            }

            // Narrow: the compact preview above the bottom panel.
            ColumnLayout {
                objectName: "checkoutNarrow"
                anchors.fill: parent
                spacing: 0
                visible: checkoutState.view === CheckoutScreenState.Checkout && !page.wide
                CheckoutPanel {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.margins: 12
                    ReceiptPreview {
                        anchors.fill: parent
                        anchors.margins: 12
                        compact: true
                        bill: billPart
                    }
                }
                Rectangle {
                    objectName: "checkoutBottomActions"
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.min(narrowActions.implicitHeight + 24, body.height * 0.6)
                    color: AppTheme.card
                    Rectangle { width: parent.width; height: 1; color: AppTheme.divider }
                    Flickable {
                        anchors.fill: parent
                        anchors.margins: 12
                        contentHeight: narrowActions.implicitHeight
                        clip: true
                        CheckoutActions {
                            id: narrowActions
                            width: parent.width
                            wide: false
                            screen: checkoutState
                            methods: methodsPart
                            split: splitPart
                            vouchers: vouchersPart
                            discount: discountPart
                            customer: customerPart
                            onSendRequested: sendDialog.open()
                        }
                    }
                }
            }
        }
    }

    SendOptionsDialog {
        id: sendDialog
        onModeChosen: (mode) => checkoutState.processPayment(mode)
    }

    TipDialog {
        id: tipDialog
        onAnswered: (tip) => checkoutState.answerTip(tip)
    }
}
