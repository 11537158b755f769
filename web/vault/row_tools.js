/* --------------------------------------------------- row and tool actions */

// A change from a button outside a dialog: the request, then the states
// read again, the page redrawn and the toast.
function vaultButtonRequest(b, path, message) {
  return busyButton(b, async function () {
    var reply;
    try {
      reply = await api(path, { method: 'POST' });
      await refreshSilent();
    } catch (e) {
      toast(e.message, 'error');
      return;
    }
    renderPage();
    toast(typeof message === 'function' ? message(reply || {}) : message);
  });
}

function vaultAnalyze(b) {
  return vaultButtonRequest(b, '/api/vault/analyze/' + encodeURIComponent(idOf(b)), function (r) {
    return plainText(r.flags) ? 'AI review completed with flags' : 'AI review completed';
  });
}

function runVaultAutomation(b) {
  return vaultButtonRequest(b, '/api/vault/run-automation', 'Compliance automation check completed');
}

function vaultOpenFile(id) {
  return openSecure('/api/vault/file/' + encodeURIComponent(id));
}

