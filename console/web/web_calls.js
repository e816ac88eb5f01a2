// The JavaScript side of console/web/web_calls.h, merged into the module's glue by the linker.
// Each call hands on to the page's screen, the object the page passed in as Module.page.
mergeInto(LibraryManager.library, {
  web_put_row: function (row, cells, count) {
    Module.page.putRow(row, HEAPU16.subarray(cells >> 1, (cells >> 1) + count));
  },
  web_move_rows: function (top, bottom, insert) {
    Module.page.moveRows(top, bottom, insert !== 0);
  },
  web_set_cursor: function (row, col) {
    Module.page.setCursor(row, col);
  },
  // Settled by the page when a key is queued; until then the program is unwound and the page
  // runs nothing of it.
  web_wait_for_key: function () {
    return Asyncify.handleSleep(function (wakeUp) {
      Module.page.waitForKey(wakeUp);
    });
  },
  web_bell: function () {
    Module.page.bell();
  },
  web_ended: function () {
    Module.page.ended();
  },
});
