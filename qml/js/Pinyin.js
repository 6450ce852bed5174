.pragma library
.import "PinyinTable.js" as Table

// Finding colleagues by what one types: any letter case, a part of the name,
// or its pinyin, whole ("zhangsan"), by initials ("zs") or mixed ("zhangs",
// "zsan"); a "u" stands for "ü" too ("lv" or "lu" for 吕).

var byCharacter = null;

function readingsOf(c) {
    if (byCharacter === null) {
        byCharacter = {};
        for (var reading in Table.readings) {
            var chars = Table.readings[reading];
            for (var i = 0; i < chars.length; i++) {
                var list = byCharacter[chars.charAt(i)];
                if (list === undefined)
                    byCharacter[chars.charAt(i)] = [reading];
                else
                    list.push(reading);
            }
        }
    }
    var found = byCharacter[c];
    return found !== undefined ? found : [c.toLowerCase()];
}

function sameLetter(fromName, typed) {
    return fromName === typed || (fromName === "v" && typed === "u");
}

// Whether `typed` is spelt by the characters from `index` on, each giving a
// beginning of one of its readings (the whole reading, or its first letters).
function spells(chars, index, typed, at) {
    if (at === typed.length)
        return true;
    if (index === chars.length)
        return false;
    var readings = chars[index];
    for (var r = 0; r < readings.length; r++) {
        var reading = readings[r];
        for (var k = 0; k < reading.length && at + k < typed.length && sameLetter(reading.charAt(k), typed.charAt(at + k)); k++) {
            if (spells(chars, index + 1, typed, at + k + 1))
                return true;
        }
    }
    return false;
}

function matches(name, typed) {
    typed = String(typed).trim().toLowerCase().replace(/\s+/g, "");
    name = String(name);
    if (typed === "")
        return true;
    if (name.toLowerCase().replace(/\s+/g, "").indexOf(typed) >= 0)
        return true;
    if (!/^[a-z]+$/.test(typed))
        return false;
    var chars = [];
    for (var i = 0; i < name.length; i++)
        if (!/\s/.test(name.charAt(i)))
            chars.push(readingsOf(name.charAt(i)));
    for (var start = 0; start < chars.length; start++)
        if (spells(chars, start, typed, 0))
            return true;
    return false;
}
