/* -------------------------------------------------------------- registers */

function partySource(id) {
  return byId(state.data && state.data.partySources, id);
}

async function deletePartySource(id) {
  var s = partySource(id);
  var title = s && plainText(s.title) ? plainText(s.title) : 'this register';
  if (!window.confirm(trText('Delete PDF') + ' "' + title + '"?\n\n' +
      trText('Party records will remain. Only PDF and source-page links will be removed.'))) return;
  try {
    var r = await api('/api/party-source-delete/' + encodeURIComponent(id), { method: 'DELETE' });
    await refreshSilent();
    renderPage();
    toast('PDF deleted; ' + ((r && r.unlinked) || 0) + ' party link(s) removed');
  } catch (e) {
    toast(e.message, 'error');
  }
}

