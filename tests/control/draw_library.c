/* A drawing library for the loader tests, built several times under the
   same file name into different folders: each copy tells which it is. */
__attribute__((visibility("default"))) int qvr_test_draw_origin(void)
{
    return QVR_DRAW_ORIGIN;
}
