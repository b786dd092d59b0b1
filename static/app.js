// Minimal editor: paste or load a sequence, detect features, list them.
const input = document.getElementById('sequence-input');
const status = document.getElementById('status');
const tableBody = document.querySelector('#feature-table tbody');

function showStatus(text, isError = false) {
  status.textContent = text;
  status.className = isError ? 'error' : '';
}

document.getElementById('sequence-file').addEventListener('change', async (event) => {
  const file = event.target.files[0];
  if (file) input.value = await file.text();
});

document.getElementById('detect-features').addEventListener('click', async () => {
  showStatus('Detecting features…');
  try {
    const response = await fetch('/api/detect-features-fasta', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ sequence: input.value }),
    });
    const answer = await response.json();
    if (!response.ok) throw new Error(answer.error || `HTTP ${response.status}`);
    renderFeatures(answer.features);
    showStatus(`${answer.features.length} features found`);
  } catch (error) {
    showStatus(error.message, true);
  }
});

function renderFeatures(features) {
  tableBody.replaceChildren(...features.map((feature) => {
    const row = document.createElement('tr');
    const swatch = document.createElement('span');
    swatch.className = 'swatch';
    swatch.style.background = feature.color;
    const cells = [swatch, feature.name, feature.start, feature.end, feature.strand,
      `${(feature.identity * 100).toFixed(1)}%`];
    for (const value of cells) {
      const cell = document.createElement('td');
      if (value instanceof Node) cell.append(value); else cell.textContent = String(value);
      row.append(cell);
    }
    return row;
  }));
}
