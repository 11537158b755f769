/* --------------------------------------------- browser storage and selection */

function storeGet(key) {
  try { return localStorage.getItem(key); } catch (e) { return null; }
}

function storeSet(key, value) {
  try { localStorage.setItem(key, value); } catch (e) { /* storage full or off: memory only */ }
}

function storeRemove(key) {
  try { localStorage.removeItem(key); } catch (e) { /* nothing stored */ }
}

function storeJSON(key) {
  var raw = storeGet(key);
  if (!raw) return null;
  try {
    var v = JSON.parse(raw);
    return v && typeof v === 'object' && !Array.isArray(v) ? v : null;
  } catch (e) {
    return null;
  }
}

state.selectedGSTUnitId = Number(storeGet('qmk_gst_reconcile_unit')) || 0;
state.selectedGSTFinancialYear = storeGet('qmk_gst_reconcile_fy') || '';
state.gstDraftSession = null;

function setSelectedUnit(id) {
  state.selectedGSTUnitId = Number(id) || 0;
  storeSet('qmk_gst_reconcile_unit', String(state.selectedGSTUnitId));
}

function setSelectedYear(name) {
  state.selectedGSTFinancialYear = plainText(name);
  storeSet('qmk_gst_reconcile_fy', state.selectedGSTFinancialYear);
}

function selectedUnitId() {
  var units = activeUnits();
  if (!units.length) return 0;
  var cur = Number(state.selectedGSTUnitId) || 0;
  if (units.some(function (u) { return Number(u.id) === cur; })) return cur;
  var pick = units.find(function (u) { return u.defaultGST; }) || units[0];
  setSelectedUnit(pick.id);
  return Number(pick.id);
}

function activeYears() {
  return auditArr('financialYears').filter(function (y) { return y && y.active !== false; }).sort(function (a, b) {
    var x = plainText(a.name), y = plainText(b.name);
    return x < y ? 1 : x > y ? -1 : 0;
  });
}

function selectedYear() {
  var years = activeYears();
  if (!years.length) return '';
  var cur = state.selectedGSTFinancialYear;
  if (years.some(function (y) { return y.name === cur; })) return cur;
  var pick = years.find(function (y) { return y.defaultFY; }) || years[0];
  setSelectedYear(pick.name);
  return pick.name;
}

function fyStart(fy) {
  return Number(String(fy).slice(0, 4));
}

// Month texts are split by hand: new Date("2026-05") would be UTC midnight
// and fall in April west of Greenwich.
function monthInFY(month, fy) {
  if (!month || !fy) return true;
  var s = fyStart(fy);
  var parts = String(month).split('-');
  var y = Number(parts[0]), m = Number(parts[1]);
  return (y === s && m >= 4) || (y === s + 1 && m <= 3);
}

function defaultMonthFor(fy) {
  var now = currentMonth();
  return monthInFY(now, fy) ? now : fyStart(fy) + '-04';
}

// A filter over many records whose months repeat: each month is tested once.
function fyFilter(fy) {
  var seen = new Map();
  return function (month) {
    var k = month || '';
    var hit = seen.get(k);
    if (hit === undefined) { hit = monthInFY(k, fy); seen.set(k, hit); }
    return hit;
  };
}

var CONTEXT_KEY = 'qmk_gst_entry_context';

function entryContext(unit, kind) {
  var all = storeJSON(CONTEXT_KEY) || {};
  var c = all[unit + ':' + kind];
  return c && typeof c === 'object' ? c : {};
}

function rememberContext(unit, kind, values) {
  if (!Number(unit)) return;
  var all = storeJSON(CONTEXT_KEY) || {};
  var key = unit + ':' + kind;
  var c = all[key] && typeof all[key] === 'object' ? all[key] : {};
  Object.keys(values).forEach(function (k) { c[k] = values[k]; });
  all[key] = c;
  storeSet(CONTEXT_KEY, JSON.stringify(all));
}

