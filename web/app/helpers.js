/* ------------------------------------------------------------ text helpers */

// Translation and locale come from the translation script when it is loaded.
function trText(text) {
  return typeof tr === 'function' ? tr(text) : text;
}

function uiLocale() {
  return typeof languageLocale === 'function' ? languageLocale() : 'en-IN';
}

function translateScope(scope) {
  if (scope && typeof translateDOM === 'function') translateDOM(scope);
}

var ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', "'": '&#39;', '"': '&quot;' };
var ESCAPED_CHAR = /[&<>'"]/;

function escChar(c) {
  return ESCAPES[c];
}

// A value as text; null and undefined as nothing.
function plainText(v) {
  return v === null || v === undefined ? '' : String(v);
}

function esc(v) {
  if (v === null || v === undefined) return '';
  if (typeof v === 'number') return String(v);
  var s = typeof v === 'string' ? v : String(v);
  // Most values hold nothing to escape; the test is much cheaper than a replace.
  return ESCAPED_CHAR.test(s) ? s.replace(/[&<>'"]/g, escChar) : s;
}

function elById(id) {
  return document.getElementById(id);
}

function val(id) {
  var e = elById(id);
  return e && e.value !== undefined && e.value !== null ? String(e.value).trim() : '';
}

// Passwords are sent exactly as typed.
function rawVal(id) {
  var e = elById(id);
  return e && typeof e.value === 'string' ? e.value : '';
}

function num(id) {
  var v = val(id);
  if (v === '') return 0;
  var n = Number(v);
  return isFinite(n) ? n : 0;
}

function checked(id) {
  var e = elById(id);
  return !!(e && e.checked);
}

function asList(v) {
  return Array.isArray(v) ? v : [];
}

function byId(list, id) {
  var want = Number(id);
  return asList(list).find(function (r) { return r && Number(r.id) === want; });
}

// Whether the signed-in user holds one of the roles; no one signed in holds none.
function roleIn(roles) {
  return !!state.me && roles.indexOf(state.me.role) >= 0;
}

// A current value that is not among the items is kept as an option of its
// own, selected: otherwise the select would show the first item and a save
// would silently store that instead.
function opts(items, current) {
  var cur = current === null || current === undefined ? '' : String(current);
  var found = false;
  var html = asList(items).map(function (item) {
    var t = item === null || item === undefined ? '' : String(item);
    var sel = t === cur;
    if (sel) found = true;
    return '<option value="' + esc(t) + '"' + (sel ? ' selected' : '') + '>' + esc(t) + '</option>';
  }).join('');
  if (!found && cur !== '') html += '<option value="' + esc(cur) + '" selected>' + esc(cur) + '</option>';
  return html;
}

var moneyFormat = new Intl.NumberFormat('en-IN', {
  style: 'currency', currency: 'INR', minimumFractionDigits: 2, maximumFractionDigits: 2
});

// Amounts repeat across a register's rows; formatting is the costly part.
var moneyTexts = new Map();

function money(v) {
  var n = Number(v);
  if (!isFinite(n)) n = 0;
  var text = moneyTexts.get(n);
  if (text === undefined) {
    if (moneyTexts.size > 20000) moneyTexts.clear();
    text = moneyFormat.format(n);
    moneyTexts.set(n, text);
  }
  return text;
}

function padTwo(n) {
  return (n < 10 ? '0' : '') + n;
}

function localDateText(d) {
  return d.getFullYear() + '-' + padTwo(d.getMonth() + 1) + '-' + padTwo(d.getDate());
}

// A YYYY-MM-DD text as a Date at local midnight, or null when it is not a
// real calendar date. Never new Date("YYYY-MM-DD"), which is UTC midnight.
function parseLocalDate(text) {
  var m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(text));
  if (!m) return null;
  var y = Number(m[1]), mo = Number(m[2]), d = Number(m[3]);
  var dt = new Date(y, mo - 1, d);
  if (dt.getFullYear() !== y || dt.getMonth() !== mo - 1 || dt.getDate() !== d) return null;
  return dt;
}

// Formatters are made once per locale: toLocaleDateString builds a new one
// on every call, which dominates a page of thousands of dated rows.
var dateFormats = Object.create(null);

function localeDate(d, options, name) {
  var key = uiLocale() + '|' + name;
  var f = dateFormats[key] || (dateFormats[key] = new Intl.DateTimeFormat(uiLocale(), options));
  return f.format(d);
}

// Formatted dates and months by locale and text: a register repeats few
// dates in many rows. Cleared when it grows large.
var formattedTexts = new Map();

function remembered(kind, s, make) {
  var key = kind + '|' + uiLocale() + '|' + s;
  var done = formattedTexts.get(key);
  if (done !== undefined) return done;
  var text = make(s);
  if (formattedTexts.size > 20000) formattedTexts.clear();
  formattedTexts.set(key, text);
  return text;
}

function dateFmt(v) {
  if (v === null || v === undefined || v === '') return '—';
  return remembered('date', String(v), function (s) {
    var d = s.length === 10 ? parseLocalDate(s) : new Date(s);
    if (!d || isNaN(d.getTime())) return s;
    return localeDate(d, { day: '2-digit', month: 'short', year: 'numeric' }, 'date');
  });
}

function monthFmt(v) {
  if (v === null || v === undefined || v === '') return '—';
  return remembered('month', String(v), function (s) {
    var m = /^(\d{4})-(\d{2})$/.exec(s);
    if (!m || Number(m[2]) < 1 || Number(m[2]) > 12) return s;
    var d = new Date(Number(m[1]), Number(m[2]) - 1, 1);
    return localeDate(d, { month: 'short', year: 'numeric' }, 'month');
  });
}

function today() {
  return localDateText(new Date());
}

function currentMonth() {
  return today().slice(0, 7);
}

// A calendar date as a day count, free of clock hours (so a day that a
// clock change makes 23 or 25 hours long still counts as one).
function calendarDay(y, monthIndex, d) {
  return Date.UTC(y, monthIndex, d) / 86400000;
}

var MONTH_DAYS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];

// A date counts as the server counts it: calendar days from today's local
// date to it, as the wall calendar reads (tomorrow is 1 at any hour); only
// the exact YYYY-MM-DD form is a date there. Called for every dated record
// on every page drawing (the alert list), so it reads the digits itself
// instead of building dates.
function daysUntil(v) {
  if (v === null || v === undefined || v === '') return 99999;
  var s = String(v);
  var now = new Date();
  var today = calendarDay(now.getFullYear(), now.getMonth(), now.getDate());
  // A time stamp counts on its local calendar day: the first ten characters
  // of "…T20:00:00Z" are the UTC date, a day behind in India.
  if (s.charCodeAt(10) === 84 && /^\d{4}-\d{2}-\d{2}T/.test(s)) {
    var t = new Date(s);
    if (isNaN(t.getTime())) return NaN;
    return calendarDay(t.getFullYear(), t.getMonth(), t.getDate()) - today;
  }
  var m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(s);
  if (!m) return NaN;
  var y = +m[1], mo = +m[2], d = +m[3];
  var leap = y % 4 === 0 && (y % 100 !== 0 || y % 400 === 0);
  // Years below 100 fail as they do in parseLocalDate, where Date reads them as 19xx.
  if (y < 100 || mo < 1 || mo > 12 || d < 1 || d > (mo === 2 && leap ? 29 : MONTH_DAYS[mo - 1])) return NaN;
  return calendarDay(y, mo - 1, d) - today;
}

// Whether a day count lies within a window: from the date itself up to and
// including `window` days ahead, the server's one comparison for "Expiring
// Soon", the expiring tiles and the expiry alerts.
function withinDays(days, window) {
  return days >= 0 && days <= window;
}

// A certificate's identity, as the server matches tracker and vault
// records: name and number in capitals without spaces or punctuation.
function certificateKey(name, number) {
  var part = function (v) { return String(v === null || v === undefined ? '' : v).trim().toUpperCase().replace(/[ \-_\/.,]/g, ''); };
  var num = part(number);
  return num ? part(name) + '|' + num : part(name);
}

// A certificate's status from its day count, the server's rule: expired
// from the day after its date, "Expiring Soon" within 30 days. Tracker,
// alerts and the dashboard tile all read it, so they agree. Empty without
// a countable date (daysUntil's 99999 or NaN).
function certificateStatusOfDays(days) {
  if (!isFinite(days) || days === 99999) return '';
  return days < 0 ? 'Expired' : withinDays(days, 30) ? 'Expiring Soon' : 'Active';
}

/* ------------------------------------------------------- feedback helpers */

var toastTimer = 0;

function toast(msg, type) {
  var box = elById('toast');
  if (!box) return;
  box.textContent = trText(msg === null || msg === undefined ? '' : String(msg));
  box.className = 'toast show ' + (type === 'error' ? 'error' : 'success');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(function () { box.className = 'toast'; }, 2600);
}

function topModal() {
  var layers = document.querySelectorAll('.modal-layer');
  return layers.length ? layers[layers.length - 1] : null;
}

// Focuses a form's first field once it is drawn, unless the user has
// already clicked or typed into the form by then.
function focusSoon(field, form, delay) {
  setTimeout(function () {
    if (field && field.isConnected && !form.contains(document.activeElement)) field.focus();
  }, delay);
}

var modalsMade = 0;

function modal(title, html, wide) {
  var layer = document.createElement('div');
  layer.className = 'modal-layer';
  // The heading names the dialog for screen readers.
  var titleId = 'modalTitle' + (++modalsMade);
  layer.innerHTML =
    '<div class="modal' + (wide ? ' wide' : '') + '" role="dialog" aria-modal="true" aria-labelledby="' + titleId + '">' +
      '<div class="modal-head"><h3 id="' + titleId + '">' + esc(trText(title)) + '</h3>' +
      '<button type="button" class="modal-close" data-close-modal aria-label="Close">✕</button></div>' +
      '<div class="modal-body">' + (html || '') + '</div>' +
    '</div>';
  var downOnBackdrop = false;
  layer.addEventListener('mousedown', function (e) { downOnBackdrop = e.target === layer; });
  layer.addEventListener('click', function (e) {
    if (e.target === layer && downOnBackdrop && topModal() === layer) closeModal();
  });
  keepShownStates(layer);
  document.body.appendChild(layer);
  translateScope(layer);
  var first = layer.querySelector('.modal-body input:not([type=hidden]):not([disabled]), .modal-body select, .modal-body textarea');
  // A dialog without fields takes the focus on its close button, so the keys
  // act on the dialog, not on the page behind it.
  focusSoon(first || layer.querySelector('.modal-close'), layer, 30);
  return layer;
}

// Closes the topmost dialog layer.
function closeModal() {
  var layer = topModal();
  if (!layer) return;
  var redraw = false;
  if (typeof modalCloseHook === 'function') {
    try { redraw = modalCloseHook(layer) === true; } catch (e) { redraw = false; }
  }
  closedModal(layer);
  if (redraw) renderPage();
}

// Work a dialog began hears it close (its 'modal-closed' event): a scan
// still waiting on the scanner is given up.
function closedModal(layer) {
  layer.remove();
  layer.dispatchEvent(new Event('modal-closed'));
}

function clearModals() {
  document.querySelectorAll('.modal-layer').forEach(closedModal);
}

// Badges by text: a register shows the same few statuses on every row.
var badgeTexts = new Map();

function badge(text) {
  var t = text === null || text === undefined ? '' : String(text);
  var done = badgeTexts.get(t);
  if (done !== undefined) return done;
  if (badgeTexts.size > 5000) badgeTexts.clear();
  done = badgeMarkup(t);
  badgeTexts.set(t, done);
  return done;
}

function badgeMarkup(t) {
  if (t.trim() === '') return '<span class="badge navy">—</span>';
  var l = t.toLowerCase();
  var has = function (words) { return words.some(function (w) { return l.indexOf(w) >= 0; }); };
  var cls = 'navy';
  // Tested in this order, as substrings: "not applicable" before anything
  // else, the negative words before the positive ones ("inactive", "absent",
  // "unmatched" hold "active", "sent", "matched"), and a wait ("Sent /
  // Pending Receipt", "Partially Matched") before what it waits for.
  if (has(['not applicable', 'no gst', 'cancelled'])) cls = 'grey';
  else if (has(['expired', 'absent', 'urgent', 'inactive', 'blacklisted', 'missing', 'not in ', 'not entered', 'not found',
    'unmatched'])) cls = 'red';
  else if (has(['not sent', 'on hold', 'mismatch', 'partial', 'pending', 'not imported', 'not reconciled',
    'available in later', 'initiated', 'notice period', 'under clearance'])) cls = 'amber';
  else if (has(['active', 'present', 'delivered', 'closed', 'replied', 'sent', 'matched', 'mapped', 'verified',
    'received', 'acknowledged', 'available', 'cleared'])) cls = 'green';
  else if (has(['soon', 'leave', 'late', 'half'])) cls = 'amber';
  else if (has(['dispatch', 'normal'])) cls = 'blue';
  return '<span class="badge ' + cls + '">' + esc(t) + '</span>';
}

function empName(id) {
  var e = byId(state.data && state.data.employees, id);
  return e && e.name ? e.name : 'Employee #' + id;
}

function pageHead(title, desc, actions) {
  return '<div class="page-head"><div class="page-head-text"><h2>' + esc(title) + '</h2>' +
    (desc ? '<p>' + esc(desc) + '</p>' : '') + '</div>' +
    '<div class="toolbar">' + (actions || '') + '</div></div>';
}

// rows: ready <tr> markup, or arrays of cell markup (values already escaped).
function tableCard(headers, rows, count) {
  var hs = asList(headers);
  var rs = asList(rows);
  var n = count === null || count === undefined ? rs.length : count;
  var head = hs.map(function (h) { return '<th>' + esc(h) + '</th>'; }).join('');
  // Plain loops: registers run to tens of thousands of rows.
  var body = '';
  for (var i = 0; i < rs.length; i++) {
    var r = rs[i];
    if (!Array.isArray(r)) { body += r; continue; }
    body += '<tr>';
    for (var j = 0; j < r.length; j++) body += '<td>' + r[j] + '</td>';
    body += '</tr>';
  }
  if (!rs.length) {
    body = '<tr><td class="empty-cell" colspan="' + Math.max(hs.length, 1) + '">' +
      '<div class="empty-icon" aria-hidden="true">◇</div><div class="empty-text">No records found</div></td></tr>';
  }
  return '<div class="table-card"><div class="table-scroll"><table class="data-table"><thead><tr>' + head +
    '</tr></thead><tbody>' + body + '</tbody></table></div>' +
    '<div class="table-foot">Showing ' + esc(n || 0) + ' record(s)</div></div>';
}

// A register of thousands of rows drawn whole takes the browser seconds to
// lay out, so a long table draws ROW_STEP rows and more on request. A raised
// limit holds only under the filter it was raised for: a new filter starts
// again at the step. The foot still counts the whole list.
var ROW_STEP = 200;
var rowLimits = Object.create(null);

function rowLimit(key, filter) {
  var l = rowLimits[key];
  if (!l || l.filter !== filter) l = rowLimits[key] = { filter: filter, rows: ROW_STEP };
  return l.rows;
}

function shownCount(n, total) {
  return n + ' of ' + total + ' shown';
}

function moreRowsBox(key, n, total) {
  return total > n
    ? '<div class="more-rows"><span class="muted small">' + esc(shownCount(n, total)) + '</span>' +
      '<button type="button" class="btn small" data-act="moreRows" data-rows="' + esc(key) + '">Show more</button></div>'
    : '';
}

// A table that "Show more" extends in place: draw(from, to) gives the markup
// of rows from..to-1 of total, appended to the table just before the
// button. A redraw of the page replaces what it leaves.
function appendableRows(key, total, draw) {
  var l = rowLimits[key];
  if (l) { l.total = total; l.draw = draw; l.drawn = Math.min(total, l.rows); }
}

// key names the table, filter is a string that changes with its filter;
// row(item) gives a row for tableCard. An appendable table takes more rows
// in place instead of a redraw of its page.
function limitedTable(key, filter, headers, list, row, appendable) {
  var all = asList(list);
  var limit = rowLimit(key, filter);
  var n = Math.min(all.length, limit);
  var rows = new Array(n);
  for (var i = 0; i < n; i++) rows[i] = row(all[i]);
  if (appendable) {
    appendableRows(key, all.length, function (from, to) {
      var extra = new Array(to - from);
      for (var k = from; k < to; k++) extra[k - from] = row(all[k]);
      return tableCard(headers, extra).replace(/^[\s\S]*?<tbody>|<\/tbody>[\s\S]*$/g, '');
    });
  } else if (rowLimits[key]) {
    rowLimits[key].draw = null;
  }
  return tableCard(headers, rows, all.length) + moreRowsBox(key, n, all.length);
}

function showMoreRows(b) {
  var key = b.getAttribute('data-rows');
  var l = rowLimits[key];
  if (!l) return;
  l.rows += ROW_STEP;
  var box = b.closest('.more-rows');
  var body = box && box.previousElementSibling && box.previousElementSibling.querySelector('tbody');
  if (l.draw && body && l.drawn < l.total) {
    var to = Math.min(l.total, l.rows);
    body.insertAdjacentHTML('beforeend', l.draw(l.drawn, to));
    l.drawn = to;
    // The button stays where it is, and keyboard focus on it.
    if (to < l.total) box.querySelector('.muted').textContent = shownCount(to, l.total);
    else box.remove();
    return;
  }
  var content = elById('content');
  var top = content ? content.scrollTop : 0;
  renderPage();
  if (content) content.scrollTop = top;
}

// Counts are grouped as the office reads them: 10,000 and 1,00,000.
var countFormat = new Intl.NumberFormat('en-IN', { maximumFractionDigits: 2 });

function statBox(label, value, note, cls) {
  var c = ['red', 'amber', 'green', 'blue', 'teal'].indexOf(cls) >= 0 ? ' ' + cls : '';
  var shown = typeof value === 'number' && isFinite(value) ? countFormat.format(value) : value;
  return '<div class="stat-box' + c + '"><div class="stat-label">' + esc(label) + '</div>' +
    '<div class="stat-value">' + esc(shown) + '</div>' +
    '<div class="stat-note">' + esc(note) + '</div></div>';
}

// A box counting problems: coloured only while there is one to see to.
function problemBox(label, count, note, cls) {
  return statBox(label, count, note, Number(count) ? cls : '');
}

function filterRows(list, fields) {
  var rows = asList(list);
  var q = String(pageSearch || '').trim().toLowerCase();
  if (!q) return rows;
  return rows.filter(function (r) {
    return r && asList(fields).some(function (f) {
      var v = r[f];
      return v !== null && v !== undefined && String(v).toLowerCase().indexOf(q) >= 0;
    });
  });
}

// The page's search box; typing redraws the page through searchRender.
function searchBox(placeholder) {
  return '<input id="pageSearch" class="search" type="search" data-search autocomplete="off" placeholder="' +
    esc(placeholder || 'Search') + '" value="' + esc(pageSearch) + '">';
}

function searchRender(text) {
  pageSearch = text === null || text === undefined ? '' : String(text);
  redrawKeepingFocus('pageSearch');
}

// Redraws the page and puts the focus and caret back at the end of a text box.
function redrawKeepingFocus(id) {
  renderPage();
  var box = elById(id);
  if (box) {
    box.focus();
    var end = box.value.length;
    try { box.setSelectionRange(end, end); } catch (e) { /* type=search in some engines */ }
  }
}

function registerActions(map) {
  Object.keys(map || {}).forEach(function (k) { ACTIONS[k] = map[k]; });
}

// Runs fn with the button disabled, so a second click cannot start it again.
async function busyButton(button, fn) {
  if (button) {
    if (button.disabled) return undefined;
    button.disabled = true;
    button.classList.add('busy');
  }
  try {
    return await fn();
  } finally {
    if (button) {
      button.disabled = false;
      button.classList.remove('busy');
    }
  }
}

