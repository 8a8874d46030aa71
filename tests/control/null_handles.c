/* The C interface of the preview control library called from C, without
   the toolkit: every function with a null handle (and a null parent)
   gives its documented result and does nothing; a parent given without a
   widget application gives no object and a reason on standard error; the
   process-wide settings never read their handle. The library's path is
   the first argument. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "control/qvrfc10.h"

static int failures = 0;

static void *lookup(void *library, const char *name)
{
    void *f = dlsym(library, name);
    if (f == NULL) {
        fprintf(stderr, "missing export %s\n", name);
        ++failures;
    }
    return f;
}

static void expect(const char *call, long got, long want)
{
    if (got != want) {
        fprintf(stderr, "%s gave %ld, expected %ld\n", call, got, want);
        ++failures;
    }
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
        return 2;
    }
    void *library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    static const char16_t name[] = u"report.qvd";
    static const char16_t line[] = u"a,b";

    void *(*create)(void *) = (void *(*)(void *))lookup(library, "QvrCreateObject");
    int (*del)(void *) = (int (*)(void *))lookup(library, "QvrDeleteObject");
    void (*onSize)(void *) = (void (*)(void *))lookup(library, "QvrOnSize");
    void (*onDraw)(void *, void *) = (void (*)(void *, void *))lookup(library, "QvrOnDraw");
    int (*open)(void *, const char16_t *) = (int (*)(void *, const char16_t *))lookup(library, "QvrOpen");
    void (*init)(void *) = (void (*)(void *))lookup(library, "QvrInit");
    int (*print)(void *) = (int (*)(void *))lookup(library, "QvrPrintOutFromDialog");
    void (*zoom)(void *, int) = (void (*)(void *, int))lookup(library, "QvrZoom");
    int (*data)(void *, const char16_t *) = (int (*)(void *, const char16_t *))lookup(library, "QvrData");
    void (*style)(void *, int) = (void (*)(void *, int))lookup(library, "QvrStyle");
    void (*download)(void *, int) = (void (*)(void *, int))lookup(library, "QvrDownloadMode");
    int (*pageCount)(void *) = (int (*)(void *))lookup(library, "QvrGetPageCount");
    int (*pageCurrent)(void *) = (int (*)(void *))lookup(library, "QvrGetPageCurrent");
    void (*scaleMode)(void *, int) = (void (*)(void *, int))lookup(library, "QvrSetScaleMode");
    void (*eraFile)(void *, const char16_t *) = (void (*)(void *, const char16_t *))lookup(library, "QvrSetEraFile");
    void (*eraStr)(void *, const char16_t *) = (void (*)(void *, const char16_t *))lookup(library, "QvrSetEraStr");
    if (failures != 0)
        return 1;

    expect("QvrCreateObject(NULL)", create(NULL) == NULL ? 0 : 1, 0);
    expect("QvrDeleteObject(NULL)", del(NULL), 1);
    expect("QvrOpen(NULL)", open(NULL, name), 0);
    expect("QvrOpen(NULL, NULL)", open(NULL, NULL), 0);
    expect("QvrPrintOutFromDialog(NULL)", print(NULL), 0);
    expect("QvrData(NULL)", data(NULL, line), 0);
    expect("QvrGetPageCount(NULL)", pageCount(NULL), -1);
    expect("QvrGetPageCurrent(NULL)", pageCurrent(NULL), -1);
    /* The functions without a result return quietly. */
    onSize(NULL);
    onDraw(NULL, NULL);
    init(NULL);
    zoom(NULL, 100);
    style(NULL, 0x11);
    download(NULL, 17);
    scaleMode(NULL, 0);
    eraFile(NULL, name);
    eraStr(NULL, line);

    /* A parent but no QApplication: no object, and standard error says why. */
    {
        static int notAWidget;
        FILE *capture = tmpfile();
        fflush(stderr);
        int saved = dup(2);
        dup2(fileno(capture), 2);
        void *object = create(&notAWidget);
        fflush(stderr);
        dup2(saved, 2);
        close(saved);
        char said[512] = "";
        rewind(capture);
        size_t n = fread(said, 1, sizeof said - 1, capture);
        said[n] = 0;
        fclose(capture);
        expect("QvrCreateObject without an application", object == NULL ? 0 : 1, 0);
        if (strstr(said, "QApplication") == NULL) {
            fprintf(stderr, "QvrCreateObject without an application said: \"%s\"\n", said);
            ++failures;
        }
    }
    /* A handle that points nowhere any more (a deleted object): the three
       process-wide settings take it without reading it. */
    {
        long page = sysconf(_SC_PAGESIZE);
        void *gone = mmap(NULL, (size_t)page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        munmap(gone, (size_t)page);
        scaleMode(gone, 1);
        eraFile(gone, name);
        eraStr(gone, line);
    }
    if (failures == 0)
        printf("all null-handle results as documented\n");
    return failures == 0 ? 0 : 1;
}
