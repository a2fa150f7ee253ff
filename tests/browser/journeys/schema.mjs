// The page's traffic held to its one schema, resources/web/snapshot.md, on every screen a block shows:
// each event the page posts is a kind of the schema with only that kind's fields, each snapshot the
// app serves has only fields the schema describes, and the page reads no field of a snapshot that the
// schema does not describe (its snapshots are handed to the page wrapped so that every read is seen).
// What breaks one of these is noted as it happens; `schemaFaults` hands the notes to the block's end.
import { readFileSync } from "node:fs";

const SCHEMA = new URL("../../../resources/web/snapshot.md", import.meta.url);

// Keys of an object a code span spells out, `{a, b: what it is, c (a note), d: [{e}]}`: a name right
// after `{` or `,` and before `:`, `,`, `}` or `(`, outside quotes.
function spelledKeys(span, into) {
  let depth = 0;
  let quote = false;
  for (let i = 0; i < span.length; i++) {
    const ch = span[i];
    if (ch === '"') quote = !quote;
    if (quote) continue;
    if (ch === "{") depth++;
    else if (ch === "}") depth--;
    if (depth > 0 && (ch === "{" || ch === ",")) {
      const m = /^\s*([A-Za-z][A-Za-z0-9]*)\s*(?=[:,}(])/.exec(span.slice(i + 1));
      if (m) into.add(m[1]);
    }
  }
}

const CELLS = (line) => line.trim().replace(/^\||\|$/g, "").split("|").map((c) => c.trim());
const CODE = /`([^`]+)`/g;
const WORDS = (cell) => [...cell.matchAll(/`([A-Za-z][A-Za-z0-9]*)`/g)].map((m) => m[1]);

// The schema as the checks use it: `fields`, every field name a snapshot may hold (the key columns of
// the tables before the events, and the keys their code spans spell out), which is also what the page
// may read (drawing a node, it reads the whole node at once, *not drawn* fields too); `events`,
// kind -> its fields.
export function readSchema(text = readFileSync(SCHEMA, "utf8")) {
  const end = text.indexOf("## Events");
  const fields = new Set();
  for (const line of text.slice(0, end).split("\n")) {
    const cells = CELLS(line);
    if (cells.length < 2 || cells[0] === "key" || cells[0] === "kind" || /^-+$/.test(cells[0])) continue;
    const keyCell = cells[0].startsWith("`") ? cells[0] : cells[1];
    const keys = WORDS(keyCell);
    const spelled = new Set();
    for (const m of line.matchAll(CODE)) if (m[1].includes("{")) spelledKeys(m[1], spelled);
    for (const k of [...keys, ...spelled]) fields.add(k);
  }
  const events = new Map();
  const table = text.slice(text.indexOf("<!-- events"), text.indexOf("<!-- end of events -->"));
  for (const line of table.split("\n")) {
    const cells = CELLS(line);
    if (cells.length < 2 || !cells[0].startsWith("`")) continue;
    events.set(WORDS(cells[0])[0], new Set(WORDS(cells[1])));
  }
  if (fields.size === 0 || events.size === 0) throw new Error(`${SCHEMA.pathname}: no snapshot fields or no events`);
  return { fields, events };
}

// Keys whose values are keyed by data, not by fields: the home strip's texts by their text keys.
const KEYED_BY_DATA = new Set(["texts"]);

// The field names of a served tree, at any depth, that the schema does not describe.
export function undescribedFields(tree, fields, found = new Set()) {
  if (Array.isArray(tree)) {
    for (const v of tree) undescribedFields(v, fields, found);
  } else if (tree && typeof tree === "object") {
    for (const [k, v] of Object.entries(tree)) {
      if (!fields.has(k)) found.add(k);
      if (!KEYED_BY_DATA.has(k)) undescribedFields(v, fields, found);
    }
  }
  return found;
}

// The fields of a posted event that its kind does not have ("unknown kind" for a kind the schema lacks).
export function undescribedEventFields(event, events) {
  if (!event || typeof event !== "object") return ["not an object"];
  const kind = events.get(event.type);
  if (!kind) return [`unknown kind ${JSON.stringify(event.type)}`];
  return Object.keys(event).filter((k) => k !== "type" && k !== "rev" && !kind.has(k));
}

// Runs in the page before its scripts: the snapshots its answers carry are wrapped so that a read of a
// name the schema does not describe is reported (on the console, where the journey listens). Names every
// object has (its prototype's, `then` of a promise's answer, `toJSON`) are no fields.
function watchReads(fields, keyedByData, prefix) {
  const described = new Set(fields);
  const skipped = new Set(keyedByData);
  const wrapped = new WeakMap();
  const reported = new Set();
  const report = (name) => {
    if (reported.has(name)) return;
    reported.add(name);
    console.error(prefix + name);
  };
  const wrap = (value) => {
    if (!value || typeof value !== "object") return value;
    if (wrapped.has(value)) return wrapped.get(value);
    const isArray = Array.isArray(value);
    const proxy = new Proxy(value, {
      get(target, name, receiver) {
        const v = Reflect.get(target, name, receiver);
        if (typeof name !== "string" || isArray) return wrap(v);
        if (!described.has(name) && !(name in Object.prototype) && name !== "then" && name !== "toJSON") report(name);
        return skipped.has(name) ? v : wrap(v);
      },
      has(target, name) {
        if (typeof name === "string" && !isArray && !described.has(name) && !(name in Object.prototype)) report(name);
        return Reflect.has(target, name);
      },
    });
    wrapped.set(value, proxy);
    return proxy;
  };
  const json = Response.prototype.json;
  Response.prototype.json = async function () {
    const answer = await json.call(this);
    const path = new URL(this.url).pathname;
    if ((path === "/api/tree" || path === "/api/event") && answer && typeof answer === "object" && answer.tree)
      answer.tree = wrap(answer.tree);
    return answer;
  };
}

export const READ_PREFIX = "kitlist-schema: the page reads an undescribed field: ";

// The script that sets the watch up in a page.
export function readWatchScript(schema) {
  return `(${watchReads})(${JSON.stringify([...schema.fields])}, ${JSON.stringify([...KEYED_BY_DATA])}, ${JSON.stringify(READ_PREFIX)});`;
}

const faults = [];

export function noteSchemaFault(fault) {
  if (!faults.includes(fault)) faults.push(fault);
}

// The faults noted since the last call.
export function schemaFaults() {
  return faults.splice(0);
}
