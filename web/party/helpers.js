/* Party master page: parties with their bank details, the bank verification
   queue, the scanned register list, and the dialogs for adding and editing
   a party, viewing it, the manual match with Final Submit and the CSV
   import. Uses the shell's helpers (app.js); record data reaches the markup
   only through esc and the page's actions find records by their id. */
'use strict';

// The chosen tab: 'list' (the party master) or 'verify' (the queue).
var partyTab = 'list';

var PARTY_TYPES = ['Vendor / Supplier', 'Contractor', 'Customer', 'Transporter', 'Labour / Worker',
  'Staff / Employee', 'Consultant', 'Government Department', 'Other'];
var PARTY_STATUSES = ['Active', 'Inactive', 'On Hold', 'Blacklisted'];
var PARTY_SEARCH_FIELDS = ['code', 'partyType', 'name', 'contactPerson', 'mobile', 'alternateMobile', 'location',
  'village', 'district', 'accountHolderName', 'accountNumber', 'ifsc', 'bankName', 'branchName', 'gstin', 'pan',
  'verification', 'status', 'sourceReference'];

function partyCanEdit() {
  return roleIn(['Super Admin', 'Admin', 'Accounts']);
}

function partyIsFinal(p) {
  return !!(p && p.paymentAllowed && p.finalSubmitted);
}

// The digits of an account number with all but the last four hidden.
function maskAccount(v) {
  // Roles that do not keep parties get the numbers masked by the server already.
  if (plainText(v).indexOf('•') >= 0) return plainText(v);
  var digits = plainText(v).replace(/[^0-9]/g, '');
  if (!digits) return '—';
  if (digits.length <= 4) return digits;
  return '•'.repeat(Math.min(digits.length - 4, 8)) + digits.slice(-4);
}

function partyPayBadge(p) {
  return p && p.paymentAllowed
    ? '<span class="badge green">Payment Allowed</span>'
    : '<span class="badge red">Payment Blocked</span>';
}

function partyVerification(p) {
  return plainText(p.verification) || 'Manual Check Pending';
}

function partyIsBlacklisted(p) {
  return plainText(p && p.status).toLowerCase() === 'blacklisted';
}

// At most the last four digits: enough to tell which account is meant.
function partyLastFour(account) {
  var digits = String(account || '').replace(/[^0-9]/g, '');
  return digits ? '••••' + digits.slice(-4) : '';
}

// The snapshot of a bank field, else the working value.
function partyImported(p, importedKey, workingKey) {
  var v = plainText(p[importedKey]);
  return v !== '' ? v : plainText(p[workingKey]);
}

function partyList() {
  return asList(state.data && state.data.parties);
}

function partyById(id) {
  return byId(partyList(), id);
}

function partySub(text) {
  return text ? '<div class="muted small">' + esc(text) + '</div>' : '';
}

function partyButton(label, act, id, cls) {
  return '<button type="button" class="btn small' + (cls ? ' ' + cls : '') + '" data-act="' + act + '" data-id="' +
    esc(id) + '">' + esc(label) + '</button>';
}

