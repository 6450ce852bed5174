# Shared by scripts/run and scripts/test: packages, build folders.
# shellcheck shell=bash

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Debian packages the build, the tests, the local servers, the package step
# and the running client need (tests/packaging/test_packagelist.py checks it).
KIV_PACKAGES="cmake ninja-build g++ pkg-config git
 qtbase5-dev libxcb1-dev libxcb-shm0-dev qtdeclarative5-dev qtwebengine5-dev libqt5webchannel5-dev qtmultimedia5-dev
 libqt5svg5-dev qttools5-dev qttools5-dev-tools qtquickcontrols2-5-dev libgloox-dev libgnutls28-dev
 qml-module-qtquick2 qml-module-qtquick-window2 qml-module-qtquick-controls2
 qml-module-qtquick-layouts qml-module-qtquick-dialogs qml-module-qt-labs-platform qml-module-qt-labs-qmlmodels
 qml-module-qtmultimedia qml-module-qttest qml-module-qtwebengine
 qml-module-qtquick-localstorage libqt5sql5-sqlite
 libqt5multimedia5-plugins gstreamer1.0-plugins-base gstreamer1.0-plugins-good
 pulseaudio pulseaudio-utils gstreamer1.0-pulseaudio
 prosody ejabberd openssl python3 unicode-data tzdata xvfb xauth xdg-utils fonts-wqy-microhei curl dbus-daemon
 dpkg-dev file desktop-file-utils appstream xdotool trayer libcurl4-openssl-dev libx11-dev qttranslations5-l10n
 gnupg gpgv"

kiv_install_packages() {
    local missing=()
    for p in $KIV_PACKAGES; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
}

# kiv_configure DIR [SANITIZERS]
kiv_configure() {
    local dir=$1 sanitize=${2:-}
    local type=RelWithDebInfo
    [ -n "$sanitize" ] && type=Debug
    cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=$type \
        -DKIV_SANITIZE="$sanitize" >/dev/null
}

# kiv_build DIR [SANITIZERS] [TARGETS...]
kiv_build() {
    local dir=$1 sanitize=${2:-}
    shift 2 || shift $#
    kiv_configure "$dir" "$sanitize" || return 1
    if [ $# -gt 0 ]; then
        cmake --build "$dir" -j"$(nproc)" --target "$@"
    else
        cmake --build "$dir" -j"$(nproc)"
    fi
}

# The web engine refuses its sandbox when run as root.
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
