import QtQuick 2.12
import QtTest 1.12
import "../../../qml/js/OaAddress.js" as OaAddress

// Every OA address the scene uses comes from one table and one rule.
TestCase {
    name: "OaAddress"

    function test_base_data() {
        return [
            { tag: "bare host and port", address: "127.0.0.1:8080", base: "http://127.0.0.1:8080" },
            { tag: "trailing slashes", address: "http://oa.example.com//", base: "http://oa.example.com" },
            { tag: "blanks around", address: "  http://10.0.0.5:8080/  ", base: "http://10.0.0.5:8080" },
            { tag: "https kept", address: "HTTPS://oa.example.com", base: "https://oa.example.com" },
            { tag: "context path kept", address: "http://h:81/oa/", base: "http://h:81/oa" },
            { tag: "ipv6", address: "http://[::1]:9000", base: "http://[::1]:9000" },
            { tag: "empty", address: "", base: "" },
            { tag: "undefined", address: undefined, base: "" },
            { tag: "other scheme", address: "ftp://h", base: "" },
            { tag: "blank inside", address: "http://h h", base: "" },
            { tag: "query in address", address: "http://h/?a=1", base: "" },
            { tag: "user part", address: "http://u@h", base: "" },
            { tag: "bad port", address: "h:80a", base: "" },
            { tag: "port too long", address: "h:123456", base: "" }
        ];
    }
    function test_base(row) {
        compare(OaAddress.base(row.address), row.base);
    }

    // The path table: every call is the server address followed by its path.
    function test_table_data() {
        var rows = [];
        for (var call in OaAddress.paths)
            rows.push({ tag: call, call: call });
        return rows;
    }
    function test_table(row) {
        var path = OaAddress.paths[row.call];
        verify(path.charAt(0) === "/", "paths start at the server address");
        compare(OaAddress.compose("http://h:1/", row.call), "http://h:1" + path);
        compare(OaAddress.compose("http://h:1/pre", row.call), "http://h:1/pre" + path);
        compare(OaAddress.compose("", row.call), "");
    }

    function test_unknownCall() {
        compare(OaAddress.compose("http://h", "nothing"), "");
        compare(OaAddress.compose("http://h", "hasOwnProperty"), "");
    }

    // The calls as docs/oa-api.md describes them.
    function test_calls_data() {
        var s = "http://127.0.0.1:8090";
        return [
            { tag: "sign-in", url: OaAddress.signIn("127.0.0.1:8090", "25", "kiv25"),
              expected: s + "/api/login?username=25&password=kiv25" },
            { tag: "sign-out", url: OaAddress.signOut(s), expected: s + "/api/logout" },
            { tag: "colleagues", url: OaAddress.colleagues(s), expected: s + "/api/colleagues" },
            { tag: "file upload", url: OaAddress.upload(s, "file"), expected: s + "/api/upload?kind=file" },
            { tag: "picture upload", url: OaAddress.upload(s, "img"), expected: s + "/api/upload?kind=auto" },
            { tag: "voice upload", url: OaAddress.upload(s, "voice"), expected: s + "/api/upload?kind=voice" },
            { tag: "conversations", url: OaAddress.conversations(s), expected: s + "/api/conversations" },
            { tag: "signature", url: OaAddress.signature(s, "忙碌中"),
              expected: s + "/api/signature?text=%E5%BF%99%E7%A2%8C%E4%B8%AD" },
            { tag: "version", url: OaAddress.clientVersion(s), expected: s + "/api/version" }
        ];
    }
    function test_calls(row) {
        compare(row.url, row.expected);
    }

    // Whatever the user types travels as data, never as more of the address.
    function test_signInEscapesItsValues() {
        var url = OaAddress.signIn("http://h", "张 三&x=1", "p@ss#?/=%");
        var names = OaAddress.parameters.signIn;
        compare(url, "http://h" + OaAddress.paths.signIn + "?" + names.user + "=" + encodeURIComponent("张 三&x=1") + "&"
                + names.password + "=" + encodeURIComponent("p@ss#?/=%"));
        verify(url.indexOf("#") < 0 && url.indexOf(" ") < 0);
    }

    function test_signatureEscapesItsText() {
        var url = OaAddress.signature("h", "a&b c");
        verify(url.indexOf("=a%26b%20c") > 0, url);
    }

    function test_download_data() {
        return [
            { tag: "absolute http", address: "http://other:9/f/1", url: "http://other:9/f/1" },
            { tag: "absolute https", address: "https://other/f/1", url: "https://other/f/1" },
            { tag: "server path", address: "/files/ab", url: "http://h:8/files/ab" },
            { tag: "relative", address: "files/ab", url: "http://h:8/oa/files/ab" },
            { tag: "other scheme", address: "file:///etc/passwd", url: "" },
            { tag: "javascript", address: "javascript:alert(1)", url: "" },
            { tag: "protocol relative", address: "//evil/x", url: "" },
            { tag: "blank inside", address: "/a b", url: "" },
            { tag: "empty", address: "", url: "" },
            { tag: "missing", address: undefined, url: "" }
        ];
    }
    function test_download(row) {
        compare(OaAddress.download("http://h:8/oa", row.address), row.url);
    }

    function test_downloadWithoutServer() {
        compare(OaAddress.download("", "/files/ab"), "");
        compare(OaAddress.download("", "http://h/x"), "http://h/x");
    }

    // Pages are opened signed in: the session last, for the browser takes
    // everything after "JSESSIONID1=" as the session.
    function test_pages_data() {
        return [
            { tag: "home", url: OaAddress.home("oa.example.com:8090/", "8E1F"),
              expected: "http://oa.example.com:8090/pages/home?JSESSIONID1=8E1F" },
            { tag: "session escaped", url: OaAddress.home("http://h", "a&b=c"),
              expected: "http://h/pages/home?JSESSIONID1=a%26b%3Dc" },
            { tag: "invite picker", url: OaAddress.memberPicker("http://h/oa", "invite", ["25", "26"], "S"),
              expected: "http://h/oa/pages/member-picker?action=add&members=25%2C26&JSESSIONID1=S" },
            { tag: "remove picker", url: OaAddress.memberPicker("http://h", "remove", ["25"], "S"),
              expected: "http://h/pages/member-picker?action=remove&members=25&JSESSIONID1=S" },
            { tag: "unknown picker", url: OaAddress.memberPicker("http://h", "drop", ["25"], "S"), expected: "" },
            { tag: "no server", url: OaAddress.home("", "S"), expected: "" }
        ];
    }
    function test_pages(row) {
        compare(row.url, row.expected);
    }
}
