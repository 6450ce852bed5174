#!/bin/sh
# Makes the two histories of earlier releases that tests/store/tst_messagestore
# takes over:
#   current-release.sqlite(+.ini): written by qml/js/History.js and GroupStore.js
#     themselves (run by the small program make-legacy-history.cpp), then given rows those modules never wrote:
#     an unknown kind, NULL columns, text in numeric columns.
#   before-voice-time.sqlite(+.ini): the shape of a release before voice clips
#     had a length and messages a failure reason: no voice_time or reason, a
#     uuid column without its UNIQUE constraint (and a uuid kept twice), no
#     groups.seen.
# Needs g++, qtdeclarative5-dev, qml-module-qtquick-localstorage and sqlite3; not run by the tests.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

g++ -std=c++17 -fPIC -o "$work/run-qml" "$here/make-legacy-history.cpp" \
    $(pkg-config --cflags --libs Qt5Qml Qt5Gui)
QT_QPA_PLATFORM=offscreen "$work/run-qml" "$here/make-legacy-history.qml" "$work/storage"
db=$(find "$work/storage" -name '*.sqlite' | head -n 1)
[ -n "$db" ] || { echo "no database written" >&2; exit 1; }

sqlite3 "$db" <<'SQL'
INSERT INTO messages(uuid, peer, outgoing, kind, text, url, file_name, file_size, height, local_path,
                     state, send_time, sender, unread, voice_time, reason)
VALUES ('u-odd-kind', 'erin', 0, 'poll', 'Lunch?', '', '', 0, 0, '', 'received', 1700000011, 'Erin', 1, 0, '');
INSERT INTO messages(uuid, peer, outgoing, kind, text, url, file_name, file_size, height, local_path,
                     state, send_time, sender, unread, voice_time, reason)
VALUES ('u-nulls', 'erin', 1, 'text', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, NULL);
INSERT INTO messages(uuid, peer, outgoing, kind, text, url, file_name, file_size, height, local_path,
                     state, send_time, sender, unread, voice_time, reason)
VALUES ('u-text-numbers', 'erin', 0, 'file', 'numbers as words', '', 'x.bin', 'big', '12px', '',
        'received', 'yesterday', 'Erin', 0, 'long', '');
INSERT INTO peers(peer, name, org) VALUES ('erin', NULL, NULL);
SQL
cp "$db" "$here/current-release.sqlite"
cp "${db%.sqlite}.ini" "$here/current-release.ini"

old="$work/before-voice-time.sqlite"
sqlite3 "$old" <<'SQL'
CREATE TABLE messages(seq INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT NOT NULL,
    peer TEXT NOT NULL, outgoing INTEGER NOT NULL, kind TEXT NOT NULL,
    text TEXT, url TEXT, file_name TEXT, file_size REAL, height INTEGER,
    local_path TEXT, state TEXT, send_time REAL, sender TEXT,
    unread INTEGER NOT NULL DEFAULT 0);
CREATE INDEX messages_by_peer ON messages(peer, seq);
CREATE TABLE peers(peer TEXT PRIMARY KEY, name TEXT, org TEXT);
CREATE TABLE groups(room TEXT PRIMARY KEY, name TEXT NOT NULL, members TEXT NOT NULL DEFAULT '',
    owner TEXT NOT NULL DEFAULT '', joined INTEGER NOT NULL DEFAULT 1);
INSERT INTO messages(uuid, peer, outgoing, kind, text, file_size, height, state, send_time, sender, unread)
VALUES ('o-1', 'bob', 0, 'text', 'first words', NULL, NULL, 'received', 1600000001, 'Bob', 0),
       ('o-2', 'bob', 1, 'voice', '', 5000, 0, 'uploading', 1600000002, '', 0),
       ('o-1', 'bob', 0, 'text', 'the same uuid again', NULL, NULL, 'received', 1600000003, 'Bob', 1),
       ('o-3', 'frank', 0, 'text', 'unread from Frank', NULL, NULL, 'received', 1600000004, 'Frank', 1),
       ('o-4', 'frank', 1, 'sticker', 'an unknown kind', NULL, NULL, 'waiting', 1600000005, NULL, 0);
INSERT INTO peers(peer, name, org) VALUES ('bob', 'Bob', 'Works'), ('frank', 'Frank', NULL);
INSERT INTO groups(room, name, members, owner, joined)
VALUES ('old@conference.oa.example', 'Old group', 'bob,frank', 'bob', 1);
SQL
cp "$old" "$here/before-voice-time.sqlite"
printf '[General]\nDescription=kiv chat history\nDriver=QSQLITE\nEstimatedSize=50000000\nName=kiv-history-bob@oa.example\nVersion=\n' \
    > "$here/before-voice-time.ini"
