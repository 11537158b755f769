/* ---------------------------------------------------------- page setups */

function entMargin(v) {
  var n = Number(v);
  return n ? n : 12;
}

function pageSetupPage() {
  var rows = entArr('pageSetups').filter(Boolean).map(function (p) {
    return [
      '<span class="strong">' + esc(p.name) + '</span>', badge(p.module),
      esc(String(p.pageSize || '') + ' ' + String(p.orientation || '')),
      esc([p.marginTopMM, p.marginRightMM, p.marginBottomMM, p.marginLeftMM].map(function (m) { return Number(m) || 0; })
        .join('/') + ' mm'),
      esc(p.headerAlignment),
      entAdmin() ? rowActions([actBtn('Edit', 'entSetupEdit', p.id),
        Number(p.id) === 1 ? '' : actBtn('Delete', 'entSetupDelete', p.id, 'danger')]) : ''
    ];
  });
  return pageHead('Central Page Setup',
    'Paper sizes, orientation, margins, header and footer for every print module.',
    entAdmin() ? primaryBtn('+ Add Page Setup', 'entSetupAdd') : '') +
    tableCard(['Setup Name', 'Module', 'Paper / Orientation', 'Margins T/R/B/L', 'Header', 'Actions'], rows, rows.length);
}

function entNewPageSetup() {
  var p = { id: 0, module: 'All', pageSize: 'A4', orientation: 'Portrait', headerAlignment: 'Center',
    marginTopMM: 12, marginRightMM: 12, marginBottomMM: 12, marginLeftMM: 12 };
  ENT_HEADER_FLAGS.concat(ENT_FOOTER_FLAGS).forEach(function (f) { p[f[1]] = true; });
  return p;
}

function entFlagSwitches(flags, record) {
  return '<div class="check-grid">' + flags.map(function (f) {
    return entSwitch('entPs_' + f[1], f[0], !!record[f[1]]);
  }).join('') + '</div>';
}

function pageSetupModal(id) {
  var stored = id ? byId(entArr('pageSetups'), id) : null;
  var p = stored || entNewPageSetup();
  var html = '<div class="grid g3">' +
    fText('Setup Name', 'entPsName', p.name) +
    fSelect('Module', 'entPsModule', ENT_SETUP_MODULES, p.module || 'All') +
    fSelect('Page Size', 'entPsSize', ENT_PAGE_SIZES, p.pageSize || 'A4') +
    fText('Custom Width mm', 'entPsWidth', Number(p.customWidthMM) || 0, { type: 'number' }) +
    fText('Custom Height mm', 'entPsHeight', Number(p.customHeightMM) || 0, { type: 'number' }) +
    fSelect('Orientation', 'entPsOrientation', ['Portrait', 'Landscape'], p.orientation || 'Portrait') +
    fText('Top Margin mm', 'entPsTop', entMargin(p.marginTopMM), { type: 'number' }) +
    fText('Right Margin mm', 'entPsRight', entMargin(p.marginRightMM), { type: 'number' }) +
    fText('Bottom Margin mm', 'entPsBottom', entMargin(p.marginBottomMM), { type: 'number' }) +
    fText('Left Margin mm', 'entPsLeft', entMargin(p.marginLeftMM), { type: 'number' }) +
    fSelect('Header Alignment', 'entPsAlign', ['Left', 'Center', 'Right'], p.headerAlignment || 'Center') +
    fText('Custom Footer Text', 'entPsFooter', p.customFooter) + '</div>' +
    '<div class="form-section"><h4>Header Controls</h4>' + entFlagSwitches(ENT_HEADER_FLAGS, p) + '</div>' +
    '<div class="form-section"><h4>Footer Controls</h4>' + entFlagSwitches(ENT_FOOTER_FLAGS, p) + '</div>' +
    dialogActions(primaryBtn('Save Page Setup', 'entSetupSave', stored ? stored.id : 0));
  modal(stored ? 'Edit Page Setup' : 'Add Page Setup', html, true);
}

function savePageSetup(button) {
  var body = {
    id: idOf(button), name: val('entPsName'), module: val('entPsModule'), pageSize: val('entPsSize'),
    customWidthMM: num('entPsWidth'), customHeightMM: num('entPsHeight'), orientation: val('entPsOrientation'),
    marginTopMM: num('entPsTop'), marginRightMM: num('entPsRight'), marginBottomMM: num('entPsBottom'),
    marginLeftMM: num('entPsLeft'), headerAlignment: val('entPsAlign'), customFooter: val('entPsFooter'), updatedAt: ''
  };
  ENT_HEADER_FLAGS.concat(ENT_FOOTER_FLAGS).forEach(function (f) { body[f[1]] = checked('entPs_' + f[1]); });
  return entCommit(button, function () { return entSave('pagesetup', body); }, 'Page setup saved');
}

