/* ---------------------------------------------------------------- actions */

function partyActionId(b) {
  return Number(b.getAttribute('data-id')) || 0;
}

registerActions({
  partyTab: function (b) { partyTab = b.getAttribute('data-tab') === 'verify' ? 'verify' : 'list'; renderPage(); },
  partyExport: function () { return downloadExport('parties'); },
  partyImport: function () { partyCSVModal(); },
  partyImportRun: function (b) { return importPartyCSV(b); },
  partyPack: function () { partyPackModal(); },
  partyPackRun: function (b) { return importPartyPack(b); },
  partyRegister: function () { partyRegisterModal(); },
  partyRegisterRun: function (b) { return uploadPartyRegister(b); },
  partyPrint: function (b) { return printWindow('/api/print/party/' + partyActionId(b)); },
  partyAdd: function () { partyModal(0); },
  partyEdit: function (b) { partyModal(partyActionId(b)); },
  partyEditFromView: function (b) { closeModal(); partyModal(partyActionId(b)); },
  partySave: function (b) { return saveParty(b); },
  partyView: function (b) { partyView(partyActionId(b)); },
  partyVerify: function (b) { partyVerifyModal(partyActionId(b)); },
  partyVerifyFromEdit: function (b) { closeModal(); partyVerifyModal(partyActionId(b)); },
  partyCompare: function (b) { return submitPartyVerification(partyActionId(b), false); },
  partyFinalSubmit: function (b) { return submitPartyVerification(partyActionId(b), true); },
  partyDelete: function (b) { return del('parties', partyActionId(b)); },
  partyOpenProof: function (b) {
    var p = partyById(partyActionId(b));
    if (p && p.bankProof) return openSecure('/api/attachment/' + encodeURIComponent(p.bankProof));
    return undefined;
  },
  partyRemoveProof: function (b) { return removePartyBankProof(partyActionId(b)); },
  partyOpenPdf: function (b) {
    var s = partySource(partyActionId(b));
    if (s) return openSecure('/api/party-source/' + encodeURIComponent(plainText(s.attachment)));
    return undefined;
  },
  partyDeletePdf: function (b) { return deletePartySource(partyActionId(b)); }
});
