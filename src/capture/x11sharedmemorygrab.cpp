/*
 * Reads a region of the X root window through MIT-SHM. It connects to the default display and
 * checks three things: the root's pixel layout already matches RGB32, the region lies inside the
 * root, and the extension answers. It then makes a private System V segment the size of the region
 * and attaches it in this process and in the server. The server writes the pixels, and the server
 * side is detached again. The alpha byte is filled and the memory is handed to a `QImage` that
 * detaches it on destruction. Each failure returns a null image with a reason.
 */
#include "capture/x11sharedmemorygrab.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

// Deleters free the connection and each reply on every return path of `grab`.
struct Disconnect
{
    void operator()(xcb_connection_t *connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

struct FreeReply
{
    void operator()(void *reply) const { std::free(reply); }
};
template <class T> using Reply = std::unique_ptr<T, FreeReply>;

// A number past the last screen, or a negative one, never reaches zero and yields null.
xcb_screen_t *screenOf(const xcb_setup_t *setup, int number)
{
    for (auto it = xcb_setup_roots_iterator(setup); it.rem; --number, xcb_screen_next(&it))
        if (number == 0)
            return it.data;
    return nullptr;
}

// Whether the root's pixels are QImage::Format_RGB32 as they stand: 32 bits
// each, least significant byte first, red, green and blue in that order of
// bytes from the top.
bool isRgb32(const xcb_setup_t *setup, const xcb_screen_t *screen)
{
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return false;
    bool thirtyTwoBits = false;
    // The last format listed for the root depth decides; no matching format means false.
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == screen->root_depth)
            thirtyTwoBits = it.data->bits_per_pixel == 32;
    if (!thirtyTwoBits)
        return false;
    for (auto depth = xcb_screen_allowed_depths_iterator(screen); depth.rem;
         xcb_depth_next(&depth)) {
        for (auto visual = xcb_depth_visuals_iterator(depth.data); visual.rem;
             xcb_visualtype_next(&visual)) {
            const xcb_visualtype_t *type = visual.data;
            // Only the root visual counts, and its masks must be exactly the RGB32 layout.
            if (type->visual_id == screen->root_visual)
                return type->red_mask == 0xff0000 && type->green_mask == 0xff00 &&
                       type->blue_mask == 0xff;
        }
    }
    return false;
}

// Also serves as the `QImage` cleanup function, which gets the segment address back as its
// argument.
void detach(void *memory)
{
    shmdt(memory);
}

} // namespace

QImage X11SharedMemoryGrab::grab(const QRect &area, QString *whyNot)
{
    // `whyNot` must not be null, since every failure writes through it.
    const auto fail = [whyNot](const char *reason) {
        *whyNot = QString::fromLatin1(reason);
        return QImage();
    };
    int screenNumber = 0;
    // A null display name means `$DISPLAY`, and the screen number is taken from it.
    const Connection connection(xcb_connect(nullptr, &screenNumber));
    // `xcb_connect` returns an object even on failure; the `Connection` still disconnects it.
    if (xcb_connection_has_error(connection.get()))
        return fail("no connection to the X server");
    const xcb_setup_t *setup = xcb_get_setup(connection.get());
    const xcb_screen_t *screen = screenOf(setup, screenNumber);
    if (!screen || !isRgb32(setup, screen))
        return fail("the screen's pixels are not 32-bit RGB");
    // Example: on a 1920×1080 root, (0,0,1920,1080) passes, but (1,0,1920,1080) overruns by one
    // column and fails.
    if (area.isEmpty() ||
        !QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels).contains(area))
        return fail("the desktop is not within the root window");
    const Reply<xcb_shm_query_version_reply_t> version(xcb_shm_query_version_reply(
        connection.get(), xcb_shm_query_version(connection.get()), nullptr));
    // A null reply means the extension is absent or the query failed.
    if (!version)
        return fail("the X server has no MIT-SHM");

    // Rows are packed at 4 bytes per pixel, which the 32-bit check guarantees. A width of 1920
    // gives 7680 bytes per line.
    const int bytesPerLine = area.width() * 4;
    const int id =
        shmget(IPC_PRIVATE, size_t(bytesPerLine) * size_t(area.height()), IPC_CREAT | 0600);
    if (id < 0)
        return fail("no shared memory segment");
    void *memory = shmat(id, nullptr, 0);
    // Removed once both sides have let go of it, also if either dies.
    shmctl(id, IPC_RMID, nullptr);
    // `shmat` signals failure with (void*)-1, not null.
    if (memory == reinterpret_cast<void *>(-1))
        return fail("the shared memory segment cannot be attached");

    const xcb_shm_seg_t segment = xcb_generate_id(connection.get());
    // The checked attach reports the server's error before an image is requested. `false` attaches
    // read-write, which the server needs in order to write.
    const Reply<xcb_generic_error_t> attachError(xcb_request_check(
        connection.get(), xcb_shm_attach_checked(connection.get(), segment, id, false)));
    Reply<xcb_shm_get_image_reply_t> image;
    if (!attachError) {
        image.reset(xcb_shm_get_image_reply(
            connection.get(),
            xcb_shm_get_image(connection.get(), screen->root, area.x(), area.y(), area.width(),
                              area.height(), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment, 0),
            nullptr));
        // Once the reply has arrived the pixels are written, so the server's attachment can go.
        xcb_shm_detach(connection.get(), segment);
        // Detach is an unchecked request, so the flush sends it now rather than leaving it queued.
        xcb_flush(connection.get());
    }
    if (!image) {
        detach(memory);
        return fail(attachError ? "the X server cannot reach the shared memory"
                                : "the X server gave no picture");
    }

    // The server leaves the unused top byte of each pixel as it likes; RGB32
    // wants it full.
    auto *pixels = static_cast<quint32 *>(memory);
    const size_t count = size_t(area.width()) * size_t(area.height());
    for (size_t i = 0; i < count; ++i)
        pixels[i] |= 0xff000000u;
    // The image uses the segment in place without a copy. `detach` runs when its last copy is
    // destroyed.
    return QImage(static_cast<uchar *>(memory), area.width(), area.height(), bytesPerLine,
                  QImage::Format_RGB32, &detach, memory);
}
