/* Document vault pages: the vault register with its document, import and
   scan dialogs, and the compliance automation page with its open alerts and
   monthly rules. Drawn from state.vault with the shell's helpers (app.js);
   record data reaches the markup only through esc, and the actions find
   their records by id. */
'use strict';

var VAULT_CATEGORIES = ['Certificates & Licences', 'Balance Sheets', 'GST Purchase Bills', 'Electricity Bills',
  'EPFO Challans', 'ESIC Challans', 'Director KYC', 'Land & Property', 'Loans & Banking', 'Tax Returns & TDS',
  'Registers & Data', 'Other Documents'];
var VAULT_FILTER_STATUSES = ['Active', 'Stored', 'Archived', 'Filed', 'Expiring Soon', 'Expired'];
var VAULT_DOCUMENT_STATUSES = ['Stored', 'Active', 'Filed', 'Archived', 'Expiring Soon', 'Expired', 'Pending Review'];
var VAULT_CONFIDENTIALITY = ['Public', 'Internal', 'Confidential', 'Restricted'];
var VAULT_SEARCH_FIELDS = ['title', 'category', 'subcategory', 'documentNo', 'partyName', 'partyGSTIN',
  'financialYear', 'periodMonth', 'tags', 'aiSummary', 'aiFlags'];
var VAULT_FILE_TYPES = '.pdf,.png,.jpg,.jpeg,.doc,.docx,.xls,.xlsx,.csv,.txt';

// The register's filter, kept until the interface is reloaded; q in lower case.
var vaultFilter = { q: '', category: '', status: '', period: '' };

function vaultCanEdit() {
  return roleIn(['Super Admin', 'Admin', 'Accounts']);
}

// A list of the vault state; a fresh store sends null for those never filled.
function vaultList(name) {
  return asList(state.vault && state.vault[name]);
}

function vaultStats() {
  return (state.vault && state.vault.stats) || {};
}

function vaultPrefs() {
  return (state.vault && state.vault.preferences) || {};
}

function vaultStatus(d) {
  return plainText(d && d.status) || 'Stored';
}

function vaultConfidentiality() {
  return plainText(vaultPrefs().defaultConfidentiality) || 'Internal';
}

function vaultFigure(v) {
  return Number(v) || 0;
}

