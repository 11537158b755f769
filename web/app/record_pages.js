/* ------------------------------------------- record page building blocks */

// Form fields of the record dialogs. o: req, type, ph (placeholder), step,
// min, span (true: two columns, 'all': the whole row), note (a line under
// the control), attrs (extra attribute markup, never record data).
function fieldWrap(label, id, control, o) {
  var span = o.span === 'all' ? ' span-all' : o.span ? ' span2' : '';
  return '<div class="field' + span + '"><label for="' + id + '"' +
    (o.req ? ' class="req"' : '') + '>' + esc(label) + '</label>' + control +
    (o.note ? '<div class="field-note">' + esc(o.note) + '</div>' : '') + '</div>';
}

function fText(label, id, value, opt) {
  var o = opt || {};
  var control = '<input id="' + id + '" type="' + (o.type || 'text') + '" value="' + esc(value) + '"' +
    (o.ph ? ' placeholder="' + esc(o.ph) + '"' : '') +
    (o.step ? ' step="' + o.step + '"' : '') +
    (o.min !== undefined ? ' min="' + o.min + '"' : '') +
    (o.attrs || '') + '>';
  return fieldWrap(label, id, control, o);
}

function fArea(label, id, value, opt) {
  var o = opt || {};
  var control = '<textarea id="' + id + '" rows="' + (o.rows || 3) + '"' +
    (o.ph ? ' placeholder="' + esc(o.ph) + '"' : '') + '>' + esc(value) + '</textarea>';
  return fieldWrap(label, id, control, { req: o.req, span: o.span === undefined ? 'all' : o.span, note: o.note });
}

// A choice list that also keeps a stored value outside the list, so that
// opening and saving a record never changes a value the user did not touch.
function choiceOpts(items, current) {
  var list = asList(items);
  var cur = current === null || current === undefined ? '' : String(current);
  if (cur !== '' && list.indexOf(cur) < 0) list = list.concat([cur]);
  return opts(list, cur === '' ? list[0] : cur);
}

function fSelect(label, id, items, current, opt) {
  var o = opt || {};
  return fieldWrap(label, id, '<select id="' + id + '"' + (o.attrs || '') + '>' + choiceOpts(items, current) + '</select>', o);
}

// A select whose options are ready markup (records as choices).
function fSelectRaw(label, id, optionsHtml, opt) {
  var o = opt || {};
  return fieldWrap(label, id, '<select id="' + id + '"' + (o.attrs || '') + '>' + optionsHtml + '</select>', o);
}

function formSection(title, inner, cols) {
  return '<div class="form-section"><h4>' + esc(title) + '</h4><div class="grid ' + (cols || 'g3') + '">' +
    inner + '</div></div>';
}

// lead: buttons that stand before "Cancel".
function dialogActions(buttons, lead) {
  return '<div class="actions">' + (lead || '') + '<button type="button" class="btn ghost" data-close-modal>Cancel</button>' +
    buttons + '</div>';
}

// A count of a server reply; absent counts are 0.
function countOf(v) {
  return Number(v) || 0;
}

// extra: attribute markup of fixed texts, never record data.
function actBtn(label, act, id, cls, extra) {
  return '<button type="button" class="btn small' + (cls ? ' ' + cls : '') + '" data-act="' + act + '" data-id="' +
    esc(id) + '"' + (extra || '') + '>' + esc(label) + '</button>';
}

// A tool-bar or dialog button; cls '' gives the plain style.
function primaryBtn(label, act, id, cls) {
  return '<button type="button" class="btn ' + (cls === undefined ? 'primary' : cls) + '" data-act="' + act + '"' +
    (id !== undefined ? ' data-id="' + esc(id) + '"' : '') + '>' + esc(label) + '</button>';
}

function rowActions(buttons) {
  return '<div class="row-actions">' + buttons.join('') + '</div>';
}

// A cell's main line with a small second line.
function twoLine(main, sub, strong) {
  return '<div class="' + (strong ? 'strong' : '') + '">' + main + '</div>' +
    (sub ? '<div class="cell-sub">' + sub + '</div>' : '');
}

function dash(v) {
  return v === null || v === undefined || String(v).trim() === '' ? '—' : esc(v);
}

function dateCell(v) {
  return '<span class="nowrap">' + esc(dateFmt(v)) + '</span>';
}

// Text cut to the cell's width, the whole text as tooltip.
function cutCell(v) {
  return '<div class="cut" title="' + esc(v) + '">' + dash(v) + '</div>';
}

function exportBtn(kind) {
  return '<button type="button" class="btn" data-act="exportCSV" data-kind="' + esc(kind) + '">Export CSV</button>';
}

function idOf(el) {
  return Number(el.getAttribute('data-id')) || 0;
}

function stateList(name) {
  return asList(state.data && state.data[name]);
}

function newestFirst(list) {
  return asList(list).slice().sort(function (a, b) { return (Number(b.id) || 0) - (Number(a.id) || 0); });
}

// Employees and locations sort by name with this one rule: lower case, then
// code unit order, so "amit" and "Amit" stand together.
function nameKey(v) {
  return String(v === null || v === undefined ? '' : v).toLowerCase();
}

function sortByName(list) {
  return asList(list).map(function (r, i) { return { k: nameKey(r && r.name), i: i, r: r }; })
    .sort(function (a, b) { return a.k < b.k ? -1 : a.k > b.k ? 1 : a.i - b.i; })
    .map(function (x) { return x.r; });
}

// One pass of a list into a Map from id to record (the first with each id,
// as byId finds it), so a drawing never scans a list once per row.
function indexById(list) {
  var m = new Map();
  asList(list).forEach(function (r) {
    if (r && !m.has(Number(r.id))) m.set(Number(r.id), r);
  });
  return m;
}

// The record with the highest id that passes the test.
function highestMatch(list, test) {
  var best = null;
  asList(list).forEach(function (r) {
    if (r && test(r) && (!best || Number(r.id) > Number(best.id))) best = r;
  });
  return best;
}

function chosenFile(id) {
  var layer = topModal();
  var input = (layer || document).querySelector('#' + id);
  return input && input.files && input.files.length ? input.files[0] : null;
}

// A save whose dialog may hold a file: the record is saved, then the file is
// uploaded to the edited record, or for a new one to the record that find()
// picks from the fresh state. saveRecord closes the dialog even when the
// upload fails, so a second click cannot store the record twice.
function saveWithFile(kind, body, fileField, find, opts) {
  return saveRecord(kind, body, async function () {
    if (!chosenFile(fileField)) return;
    var id = Number(body.id) || 0;
    if (!id) {
      await refreshSilent();
      var rec = find();
      if (!rec) return;
      id = rec.id;
    }
    await uploadAttachment(kind, id);
  }, opts);
}

var ATTACHMENT_FIELDS = { documents: 'attachment', certificates: 'attachment', 'employee-exits': 'resignationAttachment' };
var ATTACHMENT_LISTS = { documents: 'documents', certificates: 'certificates', 'employee-exits': 'employeeExits' };

function storedAttachment(kind, id) {
  var rec = byId(stateList(ATTACHMENT_LISTS[kind]), id);
  return rec ? rec[ATTACHMENT_FIELDS[kind]] || '' : '';
}

function openAttachmentFile(name) {
  if (!name) return false;
  return openSecure('/api/attachment/' + encodeURIComponent(name));
}

// The file field of a dialog. The stored name is shown as text; the link
// carries only the kind and id and looks the name up when clicked.
function fileBox(title, accept, kind, record, linkText) {
  var r = record || {};
  var stored = r[ATTACHMENT_FIELDS[kind]] || '';
  return '<div class="file-box span-all"><label for="attachmentFile">' + esc(title) + '</label>' +
    '<input id="attachmentFile" type="file" accept="' + accept + '">' +
    (stored ? '<div class="file-current">Current: <button type="button" class="link-btn" data-act="openAttachment" ' +
      'data-kind="' + esc(kind) + '" data-id="' + esc(r.id) + '">' + esc(linkText || stored) + '</button></div>' : '') +
    '</div>';
}

function attachmentBox(kind, record) {
  return fileBox('Scan / PDF / Image Attachment', '.pdf,.png,.jpg,.jpeg,.doc,.docx,.xls,.xlsx', kind, record);
}

// The row's "File" button, when the record has an attachment.
function fileButton(kind, record) {
  return record && record[ATTACHMENT_FIELDS[kind]]
    ? actBtn('File', 'openAttachment', record.id, '', ' data-kind="' + kind + '"') : '';
}

registerActions({
  exportCSV: function (b) { return downloadExport(b.getAttribute('data-kind')); },
  openAttachment: function (b) { return openAttachmentFile(storedAttachment(b.getAttribute('data-kind'), idOf(b))); }
});
