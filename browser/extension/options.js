import { DEFAULT_MIN_SIZE, minimumSize } from "./menu_logic.js";

const api = globalThis.browser ?? globalThis.chrome;
const fields = ["minWidth", "minHeight"];

async function load() {
  const stored = minimumSize(await api.storage.sync.get(DEFAULT_MIN_SIZE));
  for (const name of fields) document.getElementById(name).value = stored[name];
}

async function save() {
  const values = minimumSize(Object.fromEntries(fields.map((name) => [name, document.getElementById(name).valueAsNumber])));
  await api.storage.sync.set(values);
  for (const name of fields) document.getElementById(name).value = values[name];
  document.getElementById("status").textContent = `Saved: ${values.minWidth} x ${values.minHeight}`;
}

for (const name of fields) document.getElementById(name).addEventListener("change", save);
load();
