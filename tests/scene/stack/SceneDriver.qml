import QtQuick 2.12

// Makes the real scene and signs it in through its sign-in page, as a user
// would: the test cases of this folder share it.
QtObject {
    id: sceneDriver
    property var root: null

    function create() {
        var component = Qt.createComponent(Qt.resolvedUrl("../../../qml/main.qml"));
        if (component.status !== Component.Ready)
            throw new Error(component.errorString());
        root = component.createObject(null);
        return root;
    }

    // Fills in the sign-in page and presses Enter in the password field.
    function fillIn(address, user, password) {
        var page = root.loginPage;
        page.networkBox.currentIndex = 0;
        page.addressField.text = address;
        page.userField.text = user;
        page.passwordField.text = password;
    }

    // A new scene signed in as the fixture's user, with the tray icon
    // start-up gives it; `test` is the TestCase that waits.
    function signedIn(test) {
        create();
        stack.installTray(root);
        fillIn(stack.oaAddress, stack.user, stack.password);
        root.loginPage.signIn();
        test.tryVerify(function () { return !root.session.busy; }, 30000, "the sign-in ends");
        test.verify(root.session.signedIn, root.session.message);
        return root;
    }

    // A message of the conversation's list as it is now and will be, by its
    // uuid; what was sent or received a moment ago is in the list once the
    // history has it on disk.
    property Component liveRowMaker: Component { LiveRow {} }
    function liveRow(model, uuid) {
        return liveRowMaker.createObject(sceneDriver, { "model": model, "uuid": uuid });
    }

    // The conversation's newest message, once everything sent or received so
    // far is in the list.
    function lastRow(model) {
        root.messenger.history.flush();
        return liveRow(model, model.count > 0 ? model.get(model.count - 1).uuid : "");
    }

    function dispose() {
        if (root === null)
            return;
        if (root.session.phase !== "idle")
            root.session.signOut();
        root.destroy();
        root = null;
    }
}
