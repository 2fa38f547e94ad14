// The sample dialog program's resources: its dialog, string table and icon (sample_dialog.ico of
// this folder, built into the module).
#include "sample_dialog_resources.h"

#include "sample_dialog_ico.h"

extern "C" const TdModuleResource* td_module_resources() {
  static ResourceTable table = ResourceTable()
                                   .Dialog(IDD_SAMPLE, SampleDialogTemplate())
                                   .Strings({{IDS_GREETING, u"Two computers, one desk."}, {IDS_TITLE, u"Sample"}})
                                   .IconFile(IDR_MAINFRAME, kSampleDialogIco, sizeof kSampleDialogIco);
  return table.Entries();
}
