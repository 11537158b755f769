/* ---------------------------------------------------------- entry forms */

var ENTRY_KINDS = {
  manual: { prefix: 'mb', list: 'manualBills', month: 'billMonth', save: 'manual-bills', label: 'Manual / Physical Bill' },
  tally: { prefix: 'tb', list: 'purchaseBills', month: 'bookMonth', save: 'purchase-bills', label: 'Tally Purchase Entry' }
};
var AMOUNT_FIELDS = [['taxableValue', 'Taxable'], ['igst', 'Igst'], ['cgst', 'Cgst'], ['sgst', 'Sgst'], ['cess', 'Cess'],
  ['roundOff', 'Round'], ['totalValue', 'Total']];
// Fields kept as the GST data pack wrote them when a Tally entry is edited.
var PACK_FIELDS = ['sourcePage', 'sourceOwnGSTIN', 'analysisStatus', 'analysisPortalInvoice', 'analysisPortalDate',
  'analysisPortalMonth'];

// The open entry form: kind, prefix, record id, year and its supplier index.
var entryForm = null;

function cleanGSTIN(v) {
  return plainText(v).toUpperCase().replace(/\s+/g, '');
}

// Suppliers of a unit from its supplier master, GSTR-2B lines, Tally and
// manual bills, in that order; a later row refreshes name and month.
function supplierIndex(unitId) {
  var unit = Number(unitId) || 0;
  var byKey = new Map();
  var add = function (gstin, name, month) {
    var g = cleanGSTIN(gstin), n = plainText(name).trim();
    var key = g || (n ? 'NAME:' + n.toUpperCase() : '');
    if (!key) return;
    var e = byKey.get(key);
    if (!e) { byKey.set(key, { gstin: g, name: n, month: plainText(month) }); return; }
    if (n) e.name = n;
    if (month) e.month = plainText(month);
  };
  var scan = function (list, g, n, m) {
    var rows = auditArr(list);
    for (var i = 0; i < rows.length; i++) {
      var r = rows[i];
      if (r && Number(r.gstUnitId) === unit) add(r[g], r[n], r[m]);
    }
  };
  scan('suppliers', 'gstin', 'name', 'lastUsedMonth');
  scan('gstr2bEntries', 'vendorGSTIN', 'vendorName', 'returnMonth');
  scan('purchaseBills', 'vendorGSTIN', 'vendorName', 'bookMonth');
  scan('manualBills', 'vendorGSTIN', 'vendorName', 'billMonth');
  var collator = new Intl.Collator(uiLocale());
  var list = Array.from(byKey.values()).sort(function (a, b) { return collator.compare(a.name || a.gstin, b.name || b.gstin); });
  var byGstin = new Map(), byName = new Map();
  list.forEach(function (e) {
    if (e.gstin) byGstin.set(e.gstin, e);
    var nk = e.name.toUpperCase();
    if (e.name && (!byName.has(nk) || (!byName.get(nk).gstin && e.gstin))) byName.set(nk, e);
  });
  return { list: list, byGstin: byGstin, byName: byName };
}

function supplierDatalists(p, index) {
  var gstins = '', names = '', seen = new Set();
  index.list.forEach(function (e) {
    if (e.gstin) gstins += '<option value="' + esc(e.gstin) + '">' + esc(e.name) + '</option>';
    if (e.name && !seen.has(e.name)) { seen.add(e.name); names += '<option value="' + esc(e.name) + '"></option>'; }
  });
  return '<datalist id="' + p + 'GstinList">' + gstins + '</datalist><datalist id="' + p + 'NameList">' + names + '</datalist>';
}

function baseOf(v) {
  return ['taxableValue', 'igst', 'cgst', 'sgst', 'cess'].reduce(function (s, k) { return s + (Number(v[k]) || 0); }, 0);
}

// Round-off to the nearest rupee, halves up, worked in whole paise so that
// a base of x.50 never lands a hair below the half.
function roundOffFor(base) {
  var paise = Math.round(base * 100);
  var rupees = Math.floor((paise + 50) / 100);
  return (rupees * 100 - paise) / 100;
}

function amountText(v) {
  if (v === null || v === undefined) return '';
  return String(v);
}

function draftFlag(d, key) {
  return d && typeof d[key] === 'boolean' ? d[key] : true;
}

function openEntryForm(kind, id, preferredUnit, draftValues) {
  var K = ENTRY_KINDS[kind];
  if (!K) return;
  var p = K.prefix;
  var rec = id ? byId(auditArr(K.list), id) : null;
  if (id && !rec) return;
  var unit = Number(preferredUnit) || (rec ? Number(rec.gstUnitId) : selectedUnitId());
  var fy = selectedYear();
  var ctx = entryContext(unit, kind);
  var month = ctx.month && monthInFY(ctx.month, fy) ? ctx.month : defaultMonthFor(fy);
  var draft = !rec && !draftValues ? storedDraft(kind, unit, fy) : null;
  var v = {}, flags;
  if (rec) {
    Object.keys(rec).forEach(function (k) { v[k] = rec[k]; });
    var base = baseOf(rec), ro = Number(rec.roundOff) || 0, total = Number(rec.totalValue) || 0;
    flags = {
      equalTax: Math.abs((Number(rec.cgst) || 0) - (Number(rec.sgst) || 0)) < 0.01,
      autoRound: Math.abs(ro - roundOffFor(base)) <= 0.011,
      autoTotal: total === 0 || Math.abs(total - (base + ro)) <= 0.01
    };
  } else {
    v = { gstUnitId: unit, vendorGSTIN: plainText(ctx.vendorGSTIN), vendorName: plainText(ctx.vendorName), roundOff: 0 };
    v[K.month] = month;
    if (kind === 'manual') v.receivedBy = plainText(ctx.receivedBy);
    else v.entrySource = 'Manual Tally Entry';
    var over = draft || draftValues || {};
    Object.keys(over).forEach(function (k) { if (k !== 'gstUnitId' && k !== 'savedAt') v[k] = over[k]; });
    flags = { equalTax: draftFlag(over, 'equalTax'), autoRound: draftFlag(over, 'autoRound'), autoTotal: draftFlag(over, 'autoTotal') };
  }
  var index = supplierIndex(unit);
  var isNew = !rec;
  var amount = function (key, suffix, label, extra, readonly) {
    return fieldWrap(label, p + suffix, '<input id="' + p + suffix + '" type="number" step="0.01" value="' +
      esc(amountText(v[key])) + '" data-input="audEntryAmount"' + (readonly ? ' readonly' : '') + '>' + (extra || ''), {});
  };
  var tick = function (suffix, label, on) {
    return auditCheck(p + suffix, label, on, ' data-change="audEntryAmount"');
  };
  var monthLabel = kind === 'manual' ? 'Bill Month' : 'Book Month';
  var html = (isNew ? draftBar(p, !!draft) : '') +
    '<div class="notice info">' + esc(kind === 'manual'
      ? 'Supplier details are remembered GST-wise. Your unfinished entry is saved automatically as a local draft when the window, page or software is closed.'
      : 'Supplier details are saved automatically. Your unfinished entry is also saved as a local draft if the window, page or software is closed.') +
    '</div><div class="grid g3 entry-grid">' +
    fSelectRaw('GST Company', p + 'Unit', unitOptions(unit), { req: true, span: true, attrs: ' data-change="audEntryUnit"' }) +
    fText(monthLabel, p + 'Month', v[K.month], { type: 'month', req: true, attrs: ' data-change="audEntryMonth"' }) +
    '<div class="field"><label for="' + p + 'Gstin">Supplier GSTIN</label><input id="' + p + 'Gstin" type="text" list="' +
      p + 'GstinList" autocomplete="off" value="' + esc(cleanGSTIN(v.vendorGSTIN).slice(0, 15)) +
      '" placeholder="Type GSTIN or select saved supplier" data-input="audEntryGstin">' +
      '<div class="field-note supplier-hint" id="' + p + 'Hint"></div></div>' +
    fText('Vendor Name', p + 'Name', v.vendorName, { ph: 'Auto-filled from saved GSTIN',
      attrs: ' list="' + p + 'NameList" autocomplete="off" data-input="audEntryName"' }) +
    fText('Invoice No', p + 'Invoice', v.invoiceNo, { req: true }) +
    fText('Invoice Date', p + 'Date', v.invoiceDate, { type: 'date' }) +
    amount('taxableValue', 'Taxable', 'Taxable Value') +
    amount('igst', 'Igst', 'IGST') +
    amount('cgst', 'Cgst', 'CGST', tick('Equal', 'Keep SGST equal to CGST', flags.equalTax)) +
    amount('sgst', 'Sgst', 'SGST', '', flags.equalTax) +
    amount('cess', 'Cess', 'Cess') +
    amount('roundOff', 'Round', 'Round Off (+/-)', tick('AutoRound', 'Auto round to nearest rupee', flags.autoRound),
      flags.autoRound) +
    amount('totalValue', 'Total', kind === 'manual' ? 'Total Bill Value' : 'Total Invoice Value',
      tick('AutoTotal', 'Auto calculate invoice total', flags.autoTotal), flags.autoTotal) +
    (kind === 'manual'
      ? fText('Received Date', p + 'Received', v.receivedDate, { type: 'date' }) + fText('Received By', p + 'ReceivedBy', v.receivedBy)
      : fText('Voucher No', p + 'Voucher', v.voucherNo)) +
    fArea('Notes', p + 'Notes', v.notes, { rows: 2 }) + '</div>' + supplierDatalists(p, index) +
    '<div class="actions">' + (isNew
      ? '<button type="button" class="btn ghost" data-close-modal>Close (Keep Draft)</button>' +
        '<button type="button" class="btn" data-act="audEntrySave" data-more="1">Save &amp; Add Another</button>' +
        '<button type="button" class="btn primary" data-act="audEntrySave">Save &amp; Close</button>'
      : '<button type="button" class="btn ghost" data-close-modal>Cancel</button>' +
        '<button type="button" class="btn primary" data-act="audEntrySave">Save Changes</button>') + '</div>';
  var title = kind === 'manual'
    ? (isNew ? 'Add Manual / Physical Bill' : 'Edit Manual / Physical Bill')
    : (isNew ? 'Add Tally Purchase Entry' : 'Edit Tally Purchase Entry');
  var layer = modal(title, html, true);
  layer.querySelector('.modal').classList.add('entry-modal');
  entryForm = { kind: kind, p: p, id: rec ? Number(rec.id) : 0, fy: fy, unit: unit, index: index, layer: layer, record: rec };
  supplierHint(false);
  syncReadOnly();
  if (isNew) startDraftSession(kind, unit, fy, layer, !draft && !!draftValues);
}

function entryEl(suffix) {
  return entryForm ? entryForm.layer.querySelector('#' + entryForm.p + suffix) : null;
}

function entryNumber(suffix) {
  var e = entryEl(suffix);
  var n = e ? Number(e.value) : 0;
  return isFinite(n) ? n : 0;
}

function hintText(text, cls) {
  var h = entryEl('Hint');
  if (!h) return;
  h.textContent = trText(text);
  h.className = 'field-note supplier-hint' + (cls ? ' ' + cls : '');
}

function supplierHint(fill) {
  var g = entryEl('Gstin');
  if (!g) return;
  var hit = entryForm.index.byGstin.get(g.value);
  if (hit) {
    if (fill && hit.name) entryEl('Name').value = hit.name;
    hintText('Saved supplier found: ' + (hit.name || hit.gstin), 'found');
  } else if (g.value.length >= 15) {
    hintText('New supplier. The name will be saved after this bill is saved.');
  } else {
    hintText('Type or select a saved supplier GSTIN.');
  }
}

function entryGstinTyped(input) {
  var clean = cleanGSTIN(input.value).slice(0, 15);
  if (clean !== input.value) input.value = clean;
  supplierHint(true);
}

function entryNameTyped(input) {
  var g = entryEl('Gstin');
  if (!g || g.value) return;
  var hit = entryForm.index.byName.get(input.value.trim().toUpperCase());
  if (hit && hit.gstin) {
    g.value = hit.gstin;
    supplierHint(false);
  }
}

function syncReadOnly() {
  [['Equal', 'Sgst'], ['AutoRound', 'Round'], ['AutoTotal', 'Total']].forEach(function (pair) {
    var box = entryEl(pair[0]), field = entryEl(pair[1]);
    if (box && field) field.readOnly = box.checked;
  });
}

function recalcEntry() {
  if (!entryForm) return;
  syncReadOnly();
  if (entryEl('Equal').checked) entryEl('Sgst').value = entryNumber('Cgst').toFixed(2);
  var base = entryNumber('Taxable') + entryNumber('Igst') + entryNumber('Cgst') + entryNumber('Sgst') + entryNumber('Cess');
  if (entryEl('AutoRound').checked) entryEl('Round').value = roundOffFor(base).toFixed(2);
  if (entryEl('AutoTotal').checked) entryEl('Total').value = round2(base + entryNumber('Round')).toFixed(2);
}

function entryUnitChanged(select) {
  if (!entryForm) return;
  var before = entryForm.unit;
  var unit = Number(select.value) || 0;
  entryForm.unit = unit;
  entryForm.index = supplierIndex(unit);
  var lists = entryForm.layer.querySelectorAll('datalist');
  lists.forEach(function (l) { l.remove(); });
  entryForm.layer.querySelector('.entry-grid').insertAdjacentHTML('afterend', supplierDatalists(entryForm.p, entryForm.index));
  rememberContext(unit, entryForm.kind, { month: val(entryForm.p + 'Month') });
  hintText('GST company changed. Select a supplier for this GST registration.');
  var s = state.gstDraftSession;
  // The draft follows the form to the new unit.
  if (s && s.layer === entryForm.layer && before !== unit) {
    removeDraft(s.kind, before, s.fy);
    s.unitId = unit;
  }
}

function entryBody() {
  var F = entryForm, K = ENTRY_KINDS[F.kind], p = F.p;
  var body = { id: F.id, gstUnitId: num(p + 'Unit') };
  body[K.month] = val(p + 'Month');
  body.vendorGSTIN = cleanGSTIN(val(p + 'Gstin'));
  body.vendorName = val(p + 'Name');
  body.invoiceNo = val(p + 'Invoice');
  body.invoiceDate = val(p + 'Date');
  AMOUNT_FIELDS.forEach(function (a) { body[a[0]] = num(p + a[1]); });
  if (F.kind === 'manual') {
    body.receivedDate = val(p + 'Received');
    body.receivedBy = val(p + 'ReceivedBy');
  } else {
    body.voucherNo = val(p + 'Voucher');
    // An edit keeps the stored source (an imported bill stays imported).
    body.entrySource = F.record ? plainText(F.record.entrySource) : 'Manual Tally Entry';
    if (F.record) PACK_FIELDS.forEach(function (k) { if (F.record[k] !== undefined) body[k] = F.record[k]; });
  }
  body.notes = val(p + 'Notes');
  return body;
}

function saveEntry(button) {
  if (!entryForm) return false;
  var F = entryForm;
  var more = button.getAttribute('data-more') === '1';
  var body = entryBody();
  var K = ENTRY_KINDS[F.kind];
  var carry = { vendorGSTIN: body.vendorGSTIN, vendorName: body.vendorName };
  carry[K.month] = body[K.month];
  if (F.kind === 'manual') carry.receivedBy = body.receivedBy;
  return auditSave(K.save, body, async function () {
    var ctx = { month: body[K.month], vendorGSTIN: body.vendorGSTIN, vendorName: body.vendorName };
    if (F.kind === 'manual') ctx.receivedBy = body.receivedBy;
    rememberContext(body.gstUnitId, F.kind, ctx);
    var s = state.gstDraftSession;
    if (s && s.layer === F.layer) {
      endDraftSession();
      await removeDraft(F.kind, s.unitId, s.fy);
      if (Number(body.gstUnitId) !== s.unitId) await removeDraft(F.kind, Number(body.gstUnitId), s.fy);
    }
  }, F.kind === 'manual' ? 'Manual bill saved' : 'Tally purchase entry saved', K.list).then(function (ok) {
    if (ok && more && !F.id) {
      setTimeout(function () { openEntryForm(F.kind, 0, body.gstUnitId, carry); }, 80);
    }
    return ok;
  });
}

