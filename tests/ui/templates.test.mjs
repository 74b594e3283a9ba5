import { test } from "node:test";
import assert from "node:assert/strict";
import { TEMPLATES, assertTemplates, templateProblems } from "../../ui/assets/lib/templates.js";

test("the shipped templates are sound", () => {
  assert.equal(TEMPLATES.length, 8);
  assert.doesNotThrow(() => assertTemplates());
});

test("every problem is reported, joined by semicolons", () => {
  const bad = [
    { key: "Bad Key", name: "이름", fields: [{ label: "a" }] },
    { key: "dup", name: " ", fields: [] },
    { key: "dup", name: "x".repeat(201), fields: [{ label: "a" }, { label: "a" }, { label: "b", description: "가".repeat(167) }] },
  ];
  assert.deepEqual(templateProblems(bad), [
    "잘못된 템플릿 키: Bad Key",
    "템플릿 이름 오류: dup",
    "필드 개수 오류: dup",
    "중복 템플릿 키: dup",
    "템플릿 이름 오류: dup",
    "중복 필드 이름: dup.a",
    "필드 설명 오류: dup.b",
  ]);
  assert.throws(() => assertTemplates(bad), /잘못된 템플릿 키: Bad Key; 템플릿 이름 오류: dup/);
});
