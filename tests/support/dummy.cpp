// Keeps the support library non-empty before any fixture exists.
namespace kivtestsupport {
int linked = 0;
}
