#include "app/startup.h"
#include "preview/preview_dialog.h"

int main(int argc, char** argv) {
    RegisterUndeleteAndPreview();
    return RunTavrin(argc, argv);
}
