/* ------------------------------------------------------------- printers */

function printerMasterPage() {
  var rows = entArr('printers').filter(Boolean).map(function (p) {
    return [
      entMain(p.name, true) + (p['default'] ? entNote('Default Printer') : ''),
      esc(p.type), esc(p.connectionType), esc(entOr(p.address, 'Windows managed')), esc(p.paperSize),
      esc(Number(p.defaultCopies) || 0), badge(p.active === false ? 'Inactive' : 'Active'),
      entAdmin() ? rowActions([actBtn('Edit', 'entPrinterEdit', p.id), actBtn('Delete', 'entPrinterDelete', p.id, 'danger')]) : ''
    ];
  });
  return pageHead('Printer Master', 'The printers of this office with their paper, copies and connection.',
    entAdmin() ? primaryBtn('Detect Windows Printers', 'entPrinterDetect', undefined, '') +
      primaryBtn('+ Add Printer', 'entPrinterAdd') : '') +
    tableCard(['Printer', 'Type', 'Connection', 'Address', 'Paper', 'Copies', 'Status', 'Actions'], rows, rows.length);
}

async function detectPrinters(button) {
  return busyButton(button, async function () {
    var r;
    try {
      r = await api('/api/enterprise/printers/detect');
    } catch (e) {
      toast(e.message, 'error');
      return;
    }
    entDetectedPrinters = asList(r && r.printers).map(function (n) { return String(n); });
    var list = entDetectedPrinters.map(function (n, i) {
      return '<button type="button" class="btn detected-printer" data-act="entPrinterPick" data-index="' + i + '">' +
        esc(n) + '</button>';
    }).join('');
    var html = '<div class="notice info">' + esc((r && r.warning) || 'Select a printer name and add it to Printer Master.') +
      '</div>' + (list || '<p class="muted">No printers detected.</p>') +
      '<div class="actions"><button type="button" class="btn ghost" data-close-modal>Close</button></div>';
    modal('Detected Windows Printers', html);
  });
}

function printerModal(id, detected) {
  var stored = id ? byId(entArr('printers'), id) : null;
  var p = stored || { id: 0, name: detected || '', type: 'Windows Printer', connectionType: 'Windows', paperSize: 'A4',
    defaultCopies: 1, active: true };
  var html = '<div class="grid g3">' +
    fText('Printer Name', 'entPrName', p.name, { span: true }) +
    fSelect('Printer Type', 'entPrType', ENT_PRINTER_TYPES, p.type || 'Windows Printer') +
    fSelect('Connection Type', 'entPrConnection', ENT_CONNECTIONS, p.connectionType || 'Windows') +
    fText('Printer Address', 'entPrAddress', p.address, { span: true }) +
    fSelect('Paper Size', 'entPrPaper', ENT_PRINTER_PAPERS, p.paperSize || 'A4') +
    fText('Default Copies', 'entPrCopies', Math.max(1, Number(p.defaultCopies) || 1), { type: 'number', min: 1 }) +
    fSelect('Thermal Width', 'entPrThermal', ENT_THERMAL_WIDTHS, p.thermalWidth || '') + '</div>' +
    '<div class="check-grid">' + entSwitch('entPrDefault', 'Company default printer', !!p['default']) +
    entSwitch('entPrActive', 'Active printer', p.active !== false) + '</div>' +
    dialogActions(primaryBtn('Save Printer', 'entPrinterSave', stored ? stored.id : 0));
  modal(stored ? 'Edit Printer' : 'Add Printer', html);
}

function savePrinter(button) {
  var body = {
    id: idOf(button), name: val('entPrName'), type: val('entPrType'), address: val('entPrAddress'),
    connectionType: val('entPrConnection'), 'default': checked('entPrDefault'), paperSize: val('entPrPaper'),
    defaultCopies: entWhole('entPrCopies'), active: checked('entPrActive'), thermalWidth: val('entPrThermal'),
    createdAt: '', updatedAt: ''
  };
  return entCommit(button, function () { return entSave('printer', body); }, 'Printer saved');
}

