import QtQuick
import QtQuick.Controls
import Velquarin

// Renders the router's page stack. A router rebuild replaces everything at
// once; go() replaces the page, push()/pop() add and remove one. A page
// whose view fails to build shows the build-error view in its place.
StackView {
    id: stack
    required property Router router
    property bool slide: false

    // The route table names each page's view; a page without one shows the
    // placeholder with its parameters.
    function viewFor(page) {
        const file = page.screen || "PlaceholderScreen.qml"
        return Qt.createComponent("qrc:/Velquarin/" + file)
    }

    function itemFor(page) {
        const component = viewFor(page)
        if (component.status === Component.Ready)
            return { component: component, props: { route: page } }
        return {
            component: Qt.createComponent("qrc:/Velquarin/BuildErrorView.qml"),
            props: { heading: "❌ Widget Build Error", errorText: "Ansicht „" + page.name + "“ konnte nicht erstellt werden",
                     stackText: component.errorString(), monospaceStack: false }
        }
    }

    function show(page, how) {
        const it = itemFor(page)
        stack.slide = page.slideFromLeft === true
        if (how === "reset") {
            stack.clear(StackView.Immediate)
            stack.push(it.component, it.props, StackView.Immediate)
        } else if (how === "replace") {
            stack.replace(null, it.component, it.props)
        } else {
            stack.push(it.component, it.props)
        }
    }

    Connections {
        target: stack.router
        function onReset(page) { stack.show(page, "reset") }
        function onReplaced(page) { stack.show(page, "replace") }
        function onPushed(page) { stack.show(page, "push") }
        function onPopped() { stack.pop() }
        function onUpdated(page) { if (stack.currentItem) stack.currentItem.route = page }
    }

    Component.onCompleted: {
        const pages = router.pages
        for (let i = 0; i < pages.length; ++i)
            show(pages[i], i === 0 ? "reset" : "push")
    }

    // The two order routes slide in from the left over 300 ms; every other
    // page fades.
    pushEnter: Transition {
        NumberAnimation { property: "x"; from: stack.slide ? -stack.width : 0; to: 0; duration: stack.slide ? 300 : 0; easing.type: Easing.InOutQuad }
        NumberAnimation { property: "opacity"; from: stack.slide ? 1 : 0; to: 1; duration: stack.slide ? 0 : 200 }
    }
    pushExit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 1; duration: stack.slide ? 300 : 200 }
    }
    popEnter: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 1; duration: 200 }
    }
    popExit: Transition {
        NumberAnimation { property: "x"; from: 0; to: stack.currentItem && stack.slide ? -stack.width : 0; duration: stack.slide ? 300 : 0; easing.type: Easing.InOutQuad }
        NumberAnimation { property: "opacity"; from: 1; to: stack.slide ? 1 : 0; duration: stack.slide ? 0 : 200 }
    }
    replaceEnter: pushEnter
    replaceExit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 200 }
    }
}
