// Closes the stretch mql_begin.h opened.
#pragma GCC diagnostic pop
#undef input
#ifdef _WIN32
#undef long
#endif
