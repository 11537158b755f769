/* --------------------------------------------------------------- actions */

registerActions({
  vaultAdd: function () { vaultModal(0); },
  vaultEdit: function (b) { vaultModal(idOf(b)); },
  vaultSave: vaultSave,
  vaultAnalyze: vaultAnalyze,
  vaultDelete: function (b) {
    return del('document', idOf(b), { path: '/api/vault/delete/',
      question: 'Delete this document record and its stored file permanently?', message: 'Document deleted' });
  },
  vaultOpen: function (b) { return vaultOpenFile(idOf(b)); },
  vaultAlertOpen: function (b) { return vaultOpenFile(idOf(b)); },
  vaultPrint: function (b) { return printWindow('/api/vault/print/' + encodeURIComponent(idOf(b))); },
  vaultExport: vaultExport,
  vaultSearch: vaultSearch,
  vaultClear: vaultClear,
  vaultImport: function () { vaultImportModal(); },
  vaultImportPack: vaultImportPack,
  vaultScan: function () { vaultScanModal(); },
  vaultStartScan: vaultStartScan,
  vaultRunAutomation: runVaultAutomation,
  vaultRuleAdd: function () { vaultRuleModal(0); },
  vaultRuleEdit: function (b) { vaultRuleModal(idOf(b)); },
  vaultRuleSave: vaultRuleSave,
  vaultRuleDelete: function (b) {
    return del('rule', idOf(b), { path: '/api/vault/delete/', question: 'Delete this automation rule?', message: 'Rule deleted' });
  }
});

// Enter in the filter's text boxes searches, as the Search button does.
document.addEventListener('keydown', function (e) {
  var t = e.target;
  if (e.key !== 'Enter' || e.isComposing || !(t instanceof Element) || !t.hasAttribute('data-vault-enter')) return;
  e.preventDefault();
  vaultSearch();
});
